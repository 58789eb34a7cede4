/*
 * Reads one value into a fixed buffer, with no check of its type.
 */
#include "tests/support/RegistryValueText.h"

#include <vector>

#include "base/UniqueAny.h"

namespace testing_support {

std::wstring RegistryValueText(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
    qv::base::UniqueRegistryKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS) return {};
    std::vector<wchar_t> buffer(32768, L'\0');
    // One unit is held back and stays zero, so the text ends even if the stored data has no
    // terminator.
    DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    return buffer.data();
}

}  // namespace testing_support
