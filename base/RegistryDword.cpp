/*
 * Reads a registry number into locals first, so that the caller's variable changes only after
 * status, type and size have all passed.
 */
#include "base/RegistryDword.h"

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

}  // namespace qv::base
