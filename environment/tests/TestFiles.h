#pragma once
// File helpers of the installation-environment tests (their folders are testing_support's
// TemporaryFolder).

#include <windows.h>

#include <string>
#include <vector>

#include "environment/tests/NamespaceFileCases.h"

namespace testfiles {

inline bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

}  // namespace testfiles
