#pragma once
// Byte strings written as runs, for tests of binary formats (the driver blob and its decoder).
// Portable.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// The runs one after the other.
inline Bytes Concat(std::initializer_list<Bytes> runs) {
    Bytes out;
    for (const Bytes& run : runs) out.insert(out.end(), run.begin(), run.end());
    return out;
}

}  // namespace testing_support
