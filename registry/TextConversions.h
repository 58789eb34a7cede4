#pragma once
// Text helpers shared by the registry wrapper, the installation environment and the library
// search: code-page conversions and environment expansion, and (from TextUnits.h) registry
// multi-string packing and plain-ASCII case-insensitive comparisons. Stateless; safe from any
// thread.

#include <cstddef>
#include <string>
#include <vector>

#include "registry/TextUnits.h"

// Narrow text in the given code page to UTF-16. Invalid input anywhere gives an empty result:
// nothing is replaced by U+FFFD. NUL bytes inside the text are converted like any other byte.
std::wstring MultiByteToWide(const std::string& text, unsigned int codePage);
std::wstring Utf8ToWide(const std::string& text);

// UTF-16 to the given code page; what the code page cannot represent is substituted by the system.
std::string WideToMultiByte(const std::wstring& text, unsigned int codePage);
std::string WideToUtf8(const std::wstring& text);

// Element by element; an element that does not convert becomes an empty element.
std::vector<std::wstring> Utf8ListToWide(const std::vector<std::string>& texts);
std::vector<std::string> WideListToUtf8(const std::vector<std::wstring>& texts);

// Expands %NAME% references with the process environment, in place. Undefined references stay
// as written; a failing system call leaves the text empty.
void ExpandEnvironment(std::wstring& text);
