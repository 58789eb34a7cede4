#pragma once
#include <string>

namespace qv::base {

// The system directory (GetSystemDirectoryW) without a trailing backslash as the system gives
// it; empty when it cannot be had.
[[nodiscard]] std::wstring SystemDirectory();

// The full path of a file in the system directory; empty when the directory cannot be had.
[[nodiscard]] std::wstring SystemDirectoryFile(const std::wstring& fileName);

}  // namespace qv::base
