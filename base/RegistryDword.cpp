#include "base/RegistryDword.h"

#include "base/UniqueAny.h"

namespace qv::base {

bool QueryRegistryDword(HKEY key, const wchar_t* name, std::uint32_t& value) {
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD size = sizeof(data);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(data)) {
        return false;
    }
    value = data;
    return true;
}

std::uint32_t ReadRegistryDword(HKEY hive, const wchar_t* path, const wchar_t* name, REGSAM extraAccess,
                                std::uint32_t defaultValue) {
    UniqueRegistryKey key;
    if (RegOpenKeyExW(hive, path, 0, KEY_QUERY_VALUE | extraAccess, key.Receive()) != ERROR_SUCCESS) {
        return defaultValue;
    }
    std::uint32_t value = 0;
    return QueryRegistryDword(key.Get(), name, value) ? value : defaultValue;
}

}  // namespace qv::base
