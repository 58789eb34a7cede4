/*
 * Creates or opens the key for writing and sets one value. The text and DWORD forms only work out
 * type and byte count and call the first form, so all three return its status.
 */
#include "tests/support/SetRegistryValue.h"

#include "base/UniqueAny.h"

namespace testing_support {

LONG SetRegistryValue(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
                      DWORD size) {
    qv::base::UniqueRegistryKey opened;
    const LONG status =
        RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, opened.Receive(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    return RegSetValueExW(opened.Get(), name, 0, type, static_cast<const BYTE*>(data), size);
}

LONG SetRegistryValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text, DWORD type) {
    // One unit more than the text's length, for the terminator: L"ab" gives 6 bytes.
    return SetRegistryValue(root, key, name, type, text.c_str(),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG SetRegistryValue(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value) {
    return SetRegistryValue(root, key, name, REG_DWORD, &value, sizeof value);
}

}  // namespace testing_support
