/*
 * Asks the system for its directory, with one retry in a larger buffer, and builds file paths on
 * the answer.
 */
#include "base/SystemDirectory.h"

#include <windows.h>

#include <vector>

namespace qv::base {

std::wstring SystemDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {
        // Too small: the answer is the size needed, terminator included.
        buffer.assign(length, L'\0');
        length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length >= buffer.size()) return std::wstring();
    }
    // A failed call answers 0, which passes the size tests and gives an empty text here.
    return std::wstring(buffer.data(), length);
}

std::wstring SystemDirectoryFile(const std::wstring& fileName) {
    std::wstring path = SystemDirectory();
    if (path.empty()) return path;
    // A root directory already ends in a backslash.
    if (path.back() != L'\\') path += L'\\';
    return path + fileName;
}

}  // namespace qv::base
