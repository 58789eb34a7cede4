#pragma once
// A registry value written the plain way, independent of the code under test: root\key is made
// where it is missing and the value set there. ERROR_SUCCESS, or the code of the call that failed.
#include <windows.h>

#include <string>

namespace testing_support {

// `size` bytes of `data` as a value of `type`; a null `name` is the key's default value.
LONG SetRegistryValue(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
                      DWORD size);
// The text with its terminator, as a value of `type` (REG_SZ, REG_EXPAND_SZ, ...).
LONG SetRegistryValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text,
                      DWORD type = REG_SZ);
LONG SetRegistryValue(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value);

}  // namespace testing_support
