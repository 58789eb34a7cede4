#pragma once
// The one way to read a text value of the registry: read into a first buffer, which takes the
// usual value whole; a longer value is read at the size that first query found, again with a
// larger buffer while the value grows in between; the type is checked. Stateless; logs nothing.

#include <windows.h>

#include <string>

namespace qv::base {

// The bytes the first query of a read takes: a value up to this size is read by that query alone.
constexpr DWORD kRegistryTextFirstReadBytes = (MAX_PATH + 1) * sizeof(wchar_t);

enum class RegistryTextTypes {
    Strings,                 // REG_SZ and REG_EXPAND_SZ
    StringsAndMultiStrings,  // REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ
};

// Reads value `name` of an open key. On ERROR_SUCCESS `units` holds every stored UTF-16 unit,
// terminators included (an odd last byte is dropped). ERROR_UNSUPPORTED_TYPE: the value exists
// with a type outside `accepted`. Any other answer is that of the failing query. `type`, when
// given, receives the value's type whenever the value exists. `units` is empty on every failure.
[[nodiscard]] LONG ReadRegistryTextUnits(HKEY key, const wchar_t* name, RegistryTextTypes accepted, std::wstring& units,
                                         DWORD* type = nullptr);
// The same after opening hive\path for KEY_QUERY_VALUE | extraAccess (a view flag, usually).
[[nodiscard]] LONG ReadRegistryTextUnits(HKEY hive, const wchar_t* path, const wchar_t* name, REGSAM extraAccess,
                                         RegistryTextTypes accepted, std::wstring& units, DWORD* type = nullptr);

// What a caller takes from the units: the text without one terminating NUL (a REG_SZ as
// written), or the text up to its first NUL (the first string of a multi-string).
[[nodiscard]] std::wstring WithoutTerminator(std::wstring units);
[[nodiscard]] std::wstring UpToFirstNul(std::wstring units);

// A REG_SZ or REG_EXPAND_SZ value of hive\path as stored (not expanded), without its
// terminator; empty when the key or value is missing or holds another type.
[[nodiscard]] std::wstring ReadRegistryString(HKEY hive, const wchar_t* path, const wchar_t* name, REGSAM extraAccess);

}  // namespace qv::base
