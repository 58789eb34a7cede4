#pragma once
// A file's bytes for the check to examine, read while others may use it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::tools {

// Larger files are not read: no image the check examines comes near it.
constexpr std::uint64_t kLargestExaminedFile = 256ull << 20;

// ERROR_SUCCESS, or the platform's code (ERROR_FILE_TOO_LARGE above the limit,
// ERROR_NOT_ENOUGH_MEMORY when the bytes do not fit).
[[nodiscard]] DWORD ReadFileBytes(const std::wstring& path, std::vector<std::uint8_t>& bytes);

}  // namespace qv::tools
