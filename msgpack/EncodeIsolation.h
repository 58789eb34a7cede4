#pragma once
// The driver's DNS isolation configuration: the flag as uint 16, then the domains as an array
// of strings, two MessagePack objects back to back.
#include <cstdint>
#include <string>
#include <vector>

namespace kiv2::um {

// Everything written up to the first failing write; with the vector-backed writer only
// exhausted memory can fail, and that throws std::bad_alloc.
std::vector<std::uint8_t> encodeIsolation(bool isolation, const std::vector<std::string>& domains);

}  // namespace kiv2::um
