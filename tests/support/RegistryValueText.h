#pragma once
// A registry text read the plain way, independent of the code under test: what a test compares
// the product's own reads with.
#include <windows.h>

#include <string>

namespace testing_support {

// The text value `name` of root\path in the given view (0 or a KEY_WOW64_* flag), up to its
// first NUL; empty when the key or value is missing or longer than 32,767 units.
std::wstring RegistryValueText(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view = 0);

}  // namespace testing_support
