#pragma once
// Domain names of 6 to 40 bytes, most of them in MessagePack's fixstr range, a few in str 8: the
// same list for the same count in every benchmark and every run.
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

std::vector<std::string> MakeDomains(std::size_t count);

}  // namespace bench
