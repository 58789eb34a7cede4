// Bytes → a flag and a domain list → encodeIsolation → the blob read back by msgpack-cxx. The
// blob must be exactly two MessagePack objects: a uint 16 (marker CD) holding the flag, then an
// array holding the domains byte for byte, nothing after them; and it must be the smallest such
// encoding (every header in the narrowest form its count or length allows).
//
// Input: byte 0 is the flag (its low bit); then records, each a tag byte:
//   tag < 0x80: a domain of the next (tag % 64) bytes as they are;
//   tag >= 0x80: a domain of the tag byte repeated N times or, with tag bit 0x40, a copy of the
//                previous domain repeated N times; N is the next byte or, with tag bit 0x20, the
//                next two bytes (big-endian) times 3, so that str 16/32 and array 16/32 are
//                reached from short inputs while most inputs stay small.
// Reading stops after about 70,000 bytes of domains or 70,000 domains.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <msgpack.hpp>

#include "fuzz/FuzzCheck.h"
#include "msgpack/EncodeIsolation.h"

namespace {

// The narrowest header of each kind, counted independently of the encoder.
std::size_t ArrayHeader(std::size_t count) { return count < 16 ? 1 : count < 65536 ? 3 : 5; }
std::size_t StringHeader(std::size_t length) { return length < 32 ? 1 : length < 256 ? 2 : length < 65536 ? 3 : 5; }

// Enough for str 32 and array 32; keeps each run short.
constexpr std::size_t kMaxDomainBytes = 70000;
constexpr std::size_t kMaxDomains = 70000;

struct Input {
    bool flag = false;
    std::vector<std::string> domains;
};

Input Read(const std::uint8_t* data, std::size_t size) {
    Input input;
    if (size == 0) return input;
    input.flag = data[0] & 1;
    std::size_t at = 1;
    std::size_t bytes = 0;
    while (at < size && bytes <= kMaxDomainBytes && input.domains.size() <= kMaxDomains) {
        const std::uint8_t tag = data[at++];
        if (tag < 0x80) {
            const std::size_t length = std::min<std::size_t>(tag % 64, size - at);
            input.domains.emplace_back(reinterpret_cast<const char*>(data + at), length);
            at += length;
            bytes += length;
            continue;
        }
        const std::size_t width = (tag & 0x20) ? 2 : 1;
        if (size - at < width) break;
        std::size_t count = width == 1 ? data[at] : 3 * (static_cast<std::size_t>(data[at]) << 8 | data[at + 1]);
        at += width;
        if (tag & 0x40) {
            const std::string previous = input.domains.empty() ? std::string() : input.domains.back();
            count = std::min(count, kMaxDomains - input.domains.size() + 1);
            if (!previous.empty()) count = std::min(count, (kMaxDomainBytes - bytes) / previous.size() + 1);
            input.domains.insert(input.domains.end(), count, previous);
            bytes += count * previous.size();
        } else {
            input.domains.emplace_back(count, static_cast<char>(tag));
            bytes += count;
        }
    }
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = Read(data, size);
    const std::vector<std::uint8_t> blob = kiv2::um::encodeIsolation(input.flag, input.domains);

    std::size_t smallest = 3 + ArrayHeader(input.domains.size());
    for (const std::string& domain : input.domains) smallest += StringHeader(domain.size()) + domain.size();
    FUZZ_CHECK(blob.size() == smallest, "%zu bytes for %zu domains, the smallest encoding has %zu", blob.size(),
               input.domains.size(), smallest);
    FUZZ_CHECK(blob[0] == 0xCD && blob[1] == 0 && blob[2] == (input.flag ? 1 : 0), "flag bytes %02X %02X %02X", blob[0],
               blob[1], blob[2]);

    const char* bytes = reinterpret_cast<const char*>(blob.data());
    std::size_t offset = 0;
    try {
        msgpack::object_handle flag = msgpack::unpack(bytes, blob.size(), offset);
        FUZZ_CHECK(flag.get().type == msgpack::type::POSITIVE_INTEGER && offset == 3, "flag type %d, %zu bytes",
                   static_cast<int>(flag.get().type), offset);
        FUZZ_CHECK(flag.get().as<unsigned>() == (input.flag ? 1u : 0u), "flag %u", flag.get().as<unsigned>());
        msgpack::object_handle list = msgpack::unpack(bytes, blob.size(), offset);
        FUZZ_CHECK(list.get().type == msgpack::type::ARRAY, "list type %d", static_cast<int>(list.get().type));
        FUZZ_CHECK(offset == blob.size(), "%zu bytes follow the list", blob.size() - offset);
        const msgpack::object_array& array = list.get().via.array;
        FUZZ_CHECK(array.size == input.domains.size(), "%u items for %zu domains", array.size, input.domains.size());
        for (std::size_t i = 0; i < array.size; ++i) {
            const msgpack::object& item = array.ptr[i];
            FUZZ_CHECK(item.type == msgpack::type::STR, "item %zu has type %d", i, static_cast<int>(item.type));
            FUZZ_CHECK(std::string(item.via.str.ptr, item.via.str.size) == input.domains[i], "item %zu differs", i);
        }
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, "msgpack-cxx cannot read the blob: %s", e.what());
    }
    return 0;
}
