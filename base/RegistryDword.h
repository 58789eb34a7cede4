#pragma once
// base's read of a number value of the registry, beside its text read (RegistryText): a REG_DWORD
// of exactly four bytes, nothing else. Stateless; logs nothing.

#include <windows.h>

#include <cstdint>

namespace qv::base {

// True with `value` when the open key holds a REG_DWORD of that name; false (value untouched) when
// the value is missing, of another type or of another size.
[[nodiscard]] bool QueryRegistryDword(HKEY key, const wchar_t* name, std::uint32_t& value);

}  // namespace qv::base
