#pragma once
// The registry's multi-string layout (REG_MULTI_SZ): every item followed by one NUL unit and the
// whole ended by one more. Works on UTF-16 units alone, so that it builds and can be checked on
// any platform. Stateless; safe from any thread.

#include <cstddef>
#include <string>
#include <vector>

namespace qv::registry {

// Unpacks REG_MULTI_SZ data. Stops at the first empty item; units no NUL ends are dropped.
[[nodiscard]] std::vector<std::wstring> SplitMultiString(const wchar_t* units, std::size_t count);

// Packs a list as REG_MULTI_SZ data into out (expected empty). An empty item cannot be
// represented in that layout: out is left empty and the result is false.
[[nodiscard]] bool JoinMultiString(const std::vector<std::wstring>& texts, std::wstring& out);

}  // namespace qv::registry
