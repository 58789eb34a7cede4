#pragma once
// Text helpers shared by the registry wrapper, the installation environment and the library
// search: code-page conversions, registry multi-string packing, environment expansion and
// plain-ASCII case-insensitive comparisons. Stateless; safe from any thread.

#include <cstddef>
#include <string>
#include <vector>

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

// Unpacks REG_MULTI_SZ data. Stops at the first empty item; units no NUL ends are dropped.
std::vector<std::wstring> SplitMultiString(const wchar_t* units, std::size_t count);

// Packs a list as REG_MULTI_SZ data into out (expected empty). An empty item cannot be
// represented in that layout: out is left empty and the result is false.
bool JoinMultiString(const std::vector<std::wstring>& texts, std::wstring& out);

// Expands %NAME% references with the process environment, in place. Undefined references stay
// as written; a failing system call leaves the text empty.
void ExpandEnvironment(std::wstring& text);

// Case folding maps only A-Z to a-z.
bool StartsWith(const std::wstring& text, const std::wstring& prefix, bool ignoreCase);
bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b);

// Replaces every occurrence (exact units). Inserted replacements are never searched again.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern,
                        const std::wstring& replacement);
