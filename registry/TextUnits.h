#pragma once
// The text helpers that work on UTF-16 units alone, with no code page and no environment:
// registry multi-string packing and plain-ASCII case-insensitive comparisons. Kept apart from
// the conversions that call the system, so that they build and can be checked on any platform.
// Stateless; safe from any thread.

#include <cstddef>
#include <string>
#include <vector>

namespace qv::registry {

// Unpacks REG_MULTI_SZ data. Stops at the first empty item; units no NUL ends are dropped.
std::vector<std::wstring> SplitMultiString(const wchar_t* units, std::size_t count);

// Packs a list as REG_MULTI_SZ data into out (expected empty). An empty item cannot be
// represented in that layout: out is left empty and the result is false.
bool JoinMultiString(const std::vector<std::wstring>& texts, std::wstring& out);

// Case folding maps only A-Z to a-z.
bool StartsWith(const std::wstring& text, const std::wstring& prefix, bool ignoreCase);
bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b);

// Replaces every occurrence (exact units). Inserted replacements are never searched again.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);

}  // namespace qv::registry
