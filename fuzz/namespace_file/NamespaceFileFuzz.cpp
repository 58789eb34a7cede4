// Bytes → the decoding of a namespace file (the bytes as its first read gives them). Checked:
// only the first 512 bytes count; two bytes or fewer, or no FF FE mark, hold no namespace;
// otherwise the namespace is the (n - 2) / 2 little-endian units after the mark, each of them
// 16 bits, at most 255, and encoding them again gives those bytes back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "environment/NamespaceFile.h"
#include "fuzz/FuzzCheck.h"

using namespace qv::environment;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    const std::wstring result = DecodeNamespaceFile(bytes.empty() ? nullptr : bytes.data(), bytes.size());

    const std::size_t counted = std::min<std::size_t>(size, 512);
    if (counted <= 2 || data[0] != 0xFF || data[1] != 0xFE) {
        FUZZ_CHECK(result.empty(), "%zu units without a namespace", result.size());
        return 0;
    }
    FUZZ_CHECK(result.size() == (counted - 2) / 2, "%zu units from %zu bytes", result.size(), counted);
    FUZZ_CHECK(result.size() <= 255, "%zu units", result.size());
    for (std::size_t unit = 0; unit < result.size(); ++unit) {
        const auto value = static_cast<std::uint32_t>(result[unit]);
        FUZZ_CHECK(value <= 0xFFFF, "unit %zu is %u", unit, value);
        FUZZ_CHECK(data[2 + 2 * unit] == (value & 0xFF) && data[3 + 2 * unit] == (value >> 8),
                   "unit %zu does not encode back to its bytes", unit);
    }
    return 0;
}
