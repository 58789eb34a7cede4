#pragma once
// The text functions that work on UTF-16 units alone, with no code page and no environment: path
// and text comparisons with plain-ASCII case folding, and replacement. Kept apart from the
// conversions that call the system, so that they build and can be checked on any platform.
// Stateless; safe from any thread.

#include <string>

namespace qv::base {

// Case folding maps only A-Z to a-z: the comparisons of paths and names that the system's
// installation keys and folders are matched with, the same whatever the user's locale.
[[nodiscard]] std::wstring AsciiLower(std::wstring text);
[[nodiscard]] bool StartsWith(const std::wstring& text, const std::wstring& prefix, bool ignoreCase);
[[nodiscard]] bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b);

// Replaces every occurrence (exact units). Inserted replacements are never searched again.
[[nodiscard]] std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern,
                                      const std::wstring& replacement);

}  // namespace qv::base
