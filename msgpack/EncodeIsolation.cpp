/*
 * Sizes the output first, then writes the flag and the domain list through a MsgPackBuffer that
 * appends to the returned vector. A failed array header or string ends the writing, and the bytes
 * so far are returned.
 */
#include "msgpack/EncodeIsolation.h"

#include "msgpack/MsgPackBuffer.h"
#include "msgpack/MsgPackWriter.h"

namespace kiv2::um {
namespace {

// The exact blob size, so that the vector grows once instead of once per doubling.
std::size_t encodedSize(const std::vector<std::string>& domains) {
    // The 3 is the uint 16 marker plus two value bytes: the single domain "a.com" gives 3 + 1 + 1
    // + 5 = 10.
    std::size_t size = 3 + arrayHeaderSize(static_cast<std::uint32_t>(domains.size()));
    for (const auto& domain : domains)
        size += stringHeaderSize(static_cast<std::uint32_t>(domain.size())) + domain.size();
    return size;
}

}  // namespace

std::vector<std::uint8_t> encodeIsolation(bool isolation, const std::vector<std::string>& domains) {
    std::vector<std::uint8_t> result;
    result.reserve(encodedSize(domains));
    MsgPackBuffer output(result);
    writeUint16(output.writer, isolation ? 1 : 0);
    if (writeArrayHeader(output.writer, static_cast<std::uint32_t>(domains.size()))) {
        for (const auto& domain : domains) {
            if (!writeString(output.writer, domain.data(), static_cast<std::uint32_t>(domain.size()))) break;
        }
    }
    return result;
}

}  // namespace kiv2::um
