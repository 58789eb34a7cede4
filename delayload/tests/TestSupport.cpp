/*
 * Win32 helpers through which the tests build fixture and registry paths and read process-wide
 * state; a decoy's mark stays in the environment until ClearDecoyMark removes it.
 */
#include "delayload/tests/TestSupport.h"

#include <algorithm>

#include "tests/support/BinFolders.h"

// Compares text only, ignoring case: a short or relative spelling of the same file does not match.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring TestLibrary(const std::wstring& file) {
    return testing_support::BinDirectory() + L"\\qvdl-testlibs\\" + file;
}

std::wstring UniqueTag() { return std::to_wstring(GetCurrentProcessId()); }

std::wstring CurrentDirectoryPath() {
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    return cwd;
}

std::wstring EnvironmentValue(const wchar_t* name) {
    // With no buffer the call returns the size including the terminating null, so "1" gives 2 and
    // is trimmed to 1 below; unset gives 0.
    const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    std::wstring value(length, L'\0');
    if (length != 0) {
        GetEnvironmentVariableW(name, &value[0], length);
        value.resize(length - 1);
    }
    return value;
}

// Tests presence, not content: even an empty value needs one character for its terminator.
bool DecoyLoaded() { return GetEnvironmentVariableW(L"QVDL_DECOY_LOADED", nullptr, 0) != 0; }

void ClearDecoyMark() { SetEnvironmentVariableW(L"QVDL_DECOY_LOADED", nullptr); }

std::wstring NamespaceKeyPath(const std::wstring& namespaceName) {
    return kNamespaceKeyPrefix + namespaceName + L"\\ZRB\\DelayLoad";
}

std::wstring ProductKeyPath(unsigned product) { return kProductKeyPrefix + std::to_wstring(product); }
