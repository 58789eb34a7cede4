#pragma once
// base's read of a number value of the registry, beside its text read (RegistryText): a REG_DWORD
// of exactly four bytes, nothing else. Stateless; logs nothing.

#include <windows.h>

#include <cstdint>

namespace qv::base {

// True with `value` when the open key holds a REG_DWORD of that name; false (value untouched) when
// the value is missing, of another type or of another size.
[[nodiscard]] bool QueryRegistryDword(HKEY key, const wchar_t* name, std::uint32_t& value);

// The REG_DWORD `name` of hive\path, opened for KEY_QUERY_VALUE | extraAccess (a view flag,
// usually); `defaultValue` when the key or the value is missing or of another type or size.
[[nodiscard]] std::uint32_t ReadRegistryDword(HKEY hive, const wchar_t* path, const wchar_t* name, REGSAM extraAccess,
                                              std::uint32_t defaultValue);

}  // namespace qv::base
