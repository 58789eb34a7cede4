// Byte layout of the isolation blob at the format boundaries, and a read-back of every blob by
// an independent MessagePack decoder.
#include <gtest/gtest.h>
#include <msgpack.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "msgpack/EncodeIsolation.h"
#include "tests/support/ByteRuns.h"

using kiv2::um::encodeIsolation;
using testing_support::Bytes;
using testing_support::Concat;

namespace {

// Each char becomes an unsigned byte, so 0xC3 compares as 0xC3 even where char is signed.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Decodes the blob as exactly two back-to-back objects: a uint 16 flag and an array of strings.
void expectDecodesTo(const Bytes& blob, bool flag, const std::vector<std::string>& domains) {
    const char* data = reinterpret_cast<const char*>(blob.data());
    // unpack moves the offset past the object it decoded, so the second call starts where the
    // first one ended.
    std::size_t offset = 0;
    msgpack::object_handle first = msgpack::unpack(data, blob.size(), offset);
    // The decoder reports the same type for every width of unsigned integer, so only the callers'
    // byte comparison proves that the flag is a uint 16. A wrong type must end the check here,
    // because as<>() throws on a mismatch.
    ASSERT_EQ(first.get().type, msgpack::type::POSITIVE_INTEGER);
    EXPECT_EQ(first.get().as<unsigned>(), flag ? 1u : 0u);
    msgpack::object_handle second = msgpack::unpack(data, blob.size(), offset);
    ASSERT_EQ(second.get().type, msgpack::type::ARRAY);
    EXPECT_EQ(second.get().as<std::vector<std::string>>(), domains);
    EXPECT_EQ(offset, blob.size()) << "nothing may follow the domain list";
}

// The expected bytes are spelled out or joined by Concat, never computed with the writer's own
// size functions.
struct BlobCase {
    const char* name;
    bool flag;
    std::vector<std::string> domains;
    Bytes expected;
};

}  // namespace

TEST(EncodeIsolation, SmallBlobsHaveTheExactBytes) {
    const std::string five = "a.com";
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "c" of "cher" would become part of \xBC.
    const std::string bucher = "b\xC3\xBC"
                               "cher.example";  // 14 characters, 15 bytes
    std::vector<std::string> sixteen(16, "abc");
    // Sixteen is the first count too large for the one-byte array header, so the marker 0xDC and
    // the count 0x0010 follow the flag.
    Bytes sixteenBytes = {0xCD, 0x00, 0x00, 0xDC, 0x00, 0x10};
    for (int i = 0; i < 16; ++i) sixteenBytes = Concat({sixteenBytes, {0xA3, 'a', 'b', 'c'}});

    // Short headers carry the length in their low bits: 0xA5 is 0xA0 | 5, 0xAF is 0xA0 | 15 and
    // 0x92 is 0x90 | 2.
    const BlobCase cases[] = {
        {"off, no domains", false, {}, {0xCD, 0x00, 0x00, 0x90}},
        {"on, no domains", true, {}, {0xCD, 0x00, 0x01, 0x90}},
        {"on, one 5-byte domain", true, {five}, Concat({{0xCD, 0x00, 0x01, 0x91, 0xA5}, bytesOf(five)})},
        {"off, 16 domains of 3 bytes", false, sixteen, sixteenBytes},
        {"empty domain is A0 alone", true, {"", "x"}, {0xCD, 0x00, 0x01, 0x92, 0xA0, 0xA1, 'x'}},
        {"duplicates kept in list order",
         false,
         {"b", "a", "b"},
         {0xCD, 0x00, 0x00, 0x93, 0xA1, 'b', 0xA1, 'a', 0xA1, 'b'}},
        {"non-ASCII measured in bytes", true, {bucher}, Concat({{0xCD, 0x00, 0x01, 0x91, 0xAF}, bytesOf(bucher)})},
        {"no case folding or trimming",
         true,
         {" Ex.COM "},
         {0xCD, 0x00, 0x01, 0x91, 0xA8, ' ', 'E', 'x', '.', 'C', 'O', 'M', ' '}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes blob = encodeIsolation(c.flag, c.domains);
        EXPECT_EQ(blob, c.expected);
        expectDecodesTo(blob, c.flag, c.domains);
    }
}

TEST(EncodeIsolation, StringHeaderFollowsTheByteLength) {
    struct Case {
        std::size_t length;
        Bytes header;
    };
    // Lengths on both sides of each format limit: 31/32, 255/256 and 65535/65536. The last row,
    // 70000 = 0x00011170, has a different value in three of its length bytes, which shows their
    // order.
    const Case cases[] = {
        {1, {0xA1}},
        {31, {0xBF}},
        {32, {0xD9, 0x20}},
        {255, {0xD9, 0xFF}},
        {256, {0xDA, 0x01, 0x00}},
        {65535, {0xDA, 0xFF, 0xFF}},
        {65536, {0xDB, 0x00, 0x01, 0x00, 0x00}},
        {70000, {0xDB, 0x00, 0x01, 0x11, 0x70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string domain(c.length, 'x');
        // Every seventh byte gets a letter (a, h, o, v, c, ...), so a payload that is shifted or
        // cut is unlikely to compare equal.
        for (std::size_t i = 0; i < c.length; i += 7) domain[i] = static_cast<char>('a' + i % 26);
        const Bytes blob = encodeIsolation(true, {domain});
        EXPECT_EQ(blob, Concat({{0xCD, 0x00, 0x01, 0x91}, c.header, bytesOf(domain)}));
        expectDecodesTo(blob, true, {domain});
    }
}

TEST(EncodeIsolation, ArrayHeaderFollowsTheDomainCount) {
    struct Case {
        std::size_t count;
        Bytes header;
    };
    const Case cases[] = {
        {15, {0x9F}},
        {16, {0xDC, 0x00, 0x10}},
        {65535, {0xDC, 0xFF, 0xFF}},
        {65536, {0xDD, 0x00, 0x01, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<std::string> domains;
        Bytes body;
        for (std::size_t i = 0; i < c.count; ++i) {
            domains.push_back("d" + std::to_string(i) + ".example");  // distinct: order is visible
            // A one-byte string header is enough for each name: the longest, "d65535.example", has
            // 14 bytes, below the limit of 31, and gives 0xAE.
            body.push_back(static_cast<std::uint8_t>(0xA0 | domains.back().size()));
            body.insert(body.end(), domains.back().begin(), domains.back().end());
        }
        const Bytes blob = encodeIsolation(false, domains);
        EXPECT_EQ(blob, Concat({{0xCD, 0x00, 0x00}, c.header, body}));
        expectDecodesTo(blob, false, domains);
    }
}
