/*
 * Turns system strings, error codes and registry roots into report text, and does the path work
 * the checks share. Narrow is the common way out to UTF-8: ANSI bytes and system messages become
 * UTF-16 first and then pass through it.
 */
#include "tools/kiv2check/WideText.h"

#include <vector>

#include "base/Text.h"
#include "base/UniqueAny.h"

namespace qv::tools {

std::string Narrow(const std::wstring& text) { return base::Utf16ToUtf8(text); }

std::string AnsiText(const std::string& text) { return Narrow(base::AnsiToUtf16(text)); }

const char* HiveName(HKEY hive) {
    if (hive == HKEY_LOCAL_MACHINE) return "HKLM";
    if (hive == HKEY_CURRENT_USER) return "HKCU";
    return "?";
}

std::string ErrorText(DWORD code) {
    std::string text = std::to_string(code);
    wchar_t* message = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // FormatMessageW allocates the text with LocalAlloc, so the owner has to free it on both
    // returns.
    const base::UniqueLocalMemory owner(message);
    if (length == 0) return text;
    std::wstring wide(message, length);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
    return text + " (" + Narrow(wide) + ")";
}

std::wstring FullFolderPath(const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // A buffer that is too small makes the call return the size needed with the terminator;
    // success returns the length without it. If the retry does not fit either, the path comes back
    // as given.
    if (length >= buffer.size()) {
        buffer.assign(length + 1, L'\0');
        length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    if (length == 0 || length >= buffer.size()) return path;
    // Stopping at three characters keeps the root "C:\" whole.
    std::wstring full(buffer.data(), length);
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    return full;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    return folder.empty() || folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Compares the text without case, so a short and a long name of one file differ.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace qv::tools
