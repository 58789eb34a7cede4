#include "tests/support/TemporaryFolder.h"

#include <windows.h>

#include <atomic>

#include "tests/support/TestFiles.h"

namespace testing_support {

TemporaryFolder::TemporaryFolder(const std::wstring& stem) {
    static std::atomic<unsigned> serial{0};
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return;
    path = std::wstring(temp, length);
    if (path.back() != L'\\') path += L'\\';
    path += stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    RemoveTree(path);
    created = CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

TemporaryFolder::~TemporaryFolder() {
    if (!path.empty()) RemoveTree(path);
}

}  // namespace testing_support
