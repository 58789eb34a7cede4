// The stand-in core's blob decoder on its own: every form it accepts at the edge of its range, and
// every way it refuses a blob. Portable: built for Windows and by the native check build, where
// each case runs in an allocation of exactly its size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "standins/kiv2_api32/DriverBlobDecoder.h"
#include "tests/support/ByteRuns.h"

using standin::decodeIsolationBlob;
using testing_support::Bytes;
using testing_support::Concat;

namespace {

// Feeds hand-built MessagePack blobs to the decoder, each meant to be a uint 16 flag followed by
// an array of strings. The cases stand in two lists: accepted blobs are compared by flag and
// domains, refused ones by the exact text of the reason. Both go through decode, which presents
// each blob in a buffer of its own.
Bytes repeat(std::size_t count, std::uint8_t byte) { return Bytes(count, byte); }

standin::DecodedIsolation decode(const Bytes& blob) {
    // The copy is made for the blob's size, without spare room that building it may have left, so
    // a memory checker can notice a read past the end.
    const Bytes exact(blob);
    // An empty blob is passed as null with size 0, which the decoder has to refuse without
    // reading.
    return decodeIsolationBlob(exact.empty() ? nullptr : exact.data(), exact.size());
}

// The flag and domains are what the decoder has to return; the label names the case in a failure
// message.
struct ValidCase {
    const char* label;
    Bytes blob;
    std::uint32_t flag;
    std::vector<std::string> domains;
};

TEST(DriverBlobDecoder, AcceptsEveryFormAtTheSmallestSizeItIsUsedFor) {
    // Short forms carry the count in the marker: 0x90 + n for up to 15 elements, 0xA0 + n for up
    // to 31 bytes, so 0xBF announces 31. Longer ones put it after the marker, high byte first:
    // 0xDA 0x01 0x00 is 256. Each wider header is tried at the first count the narrower one can't
    // hold, namely 32, 256 and 65536 for strings, 16 and 65536 for arrays.
    const ValidCase cases[] = {
        {"off, no domains", {0xCD, 0x00, 0x00, 0x90}, 0, {}},
        {"on, empty domain", {0xCD, 0x00, 0x01, 0x91, 0xA0}, 1, {""}},
        {"fixstr of 31", Concat({{0xCD, 0x00, 0x00, 0x91, 0xBF}, repeat(31, 'a')}), 0, {std::string(31, 'a')}},
        {"str 8 of 32", Concat({{0xCD, 0x00, 0x00, 0x91, 0xD9, 0x20}, repeat(32, 'b')}), 0, {std::string(32, 'b')}},
        {"str 16 of 256",
         Concat({{0xCD, 0x00, 0x00, 0x91, 0xDA, 0x01, 0x00}, repeat(256, 'c')}),
         0,
         {std::string(256, 'c')}},
        {"str 32 of 65536",
         Concat({{0xCD, 0x00, 0x00, 0x91, 0xDB, 0x00, 0x01, 0x00, 0x00}, repeat(65536, 'd')}),
         0,
         {std::string(65536, 'd')}},
        {"fixarray of 15", Concat({{0xCD, 0x00, 0x00, 0x9F}, repeat(15, 0xA0)}), 0, std::vector<std::string>(15)},
        {"array 16 of 16", Concat({{0xCD, 0x00, 0x00, 0xDC, 0x00, 0x10}, repeat(16, 0xA0)}), 0,
         std::vector<std::string>(16)},
        {"array 32 of 65536", Concat({{0xCD, 0x00, 0x00, 0xDD, 0x00, 0x01, 0x00, 0x00}, repeat(65536, 0xA0)}), 0,
         std::vector<std::string>(65536)},
        {"bytes kept as they are", {0xCD, 0x00, 0x01, 0x91, 0xA3, 0x00, 0xC3, 0xA9}, 1, {std::string("\0\xC3\xA9", 3)}},
    };
    for (const ValidCase& c : cases) {
        const standin::DecodedIsolation decoded = decode(c.blob);
        EXPECT_TRUE(decoded.valid) << c.label << ": " << decoded.error;
        // A valid result has to leave the error empty.
        EXPECT_EQ(decoded.error, "") << c.label;
        EXPECT_EQ(decoded.flag, c.flag) << c.label;
        EXPECT_EQ(decoded.domains, c.domains) << c.label;
    }
}

// The expected reason also serves as the label of its case.
struct RefusedCase {
    Bytes blob;
    const char* error;
};

TEST(DriverBlobDecoder, RefusesWhatAStrictDriverWouldWithTheReason) {
    // Domains count from 0, offsets from the start of the blob: the flag takes bytes 0 to 2, a
    // short array header byte 3, the first string's marker byte 4, so its length is missed at
    // offset 5. Headers wider than needed are refused even though their value is readable. The
    // cases with 0xFFFFFFFF announce far more than follows: the decoder has to compare a length
    // with the bytes left, and find the second domain missing instead of relying on the count.
    const RefusedCase cases[] = {
        {{}, "empty blob"},
        {{0x01, 0x90}, "flag is not a uint 16 (marker 01)"},
        {{0xC3}, "flag is not a uint 16 (marker C3)"},
        {{0xCD, 0x00}, "flag truncated"},
        {{0xCD, 0x00, 0x00}, "domain list missing"},
        {{0xCD, 0x00, 0x00, 0x80}, "domain list is not an array (marker 80)"},
        {{0xCD, 0x00, 0x00, 0xDC, 0x00}, "array length truncated"},
        {{0xCD, 0x00, 0x00, 0xDD, 0x00, 0x00, 0x01}, "array length truncated"},
        {{0xCD, 0x00, 0x00, 0xDC, 0x00, 0x0F}, "array header wider than its count 15 needs"},
        {{0xCD, 0x00, 0x00, 0xDD, 0x00, 0x00, 0xFF, 0xFF}, "array header wider than its count 65535 needs"},
        {{0xCD, 0x00, 0x00, 0x92, 0xA1, 'x'}, "domain 1 missing"},
        {{0xCD, 0x00, 0x00, 0x91, 0x01}, "domain 0 is not a string (marker 01)"},
        {{0xCD, 0x00, 0x00, 0x91, 0xC4, 0x00}, "domain 0 is not a string (marker C4)"},
        {{0xCD, 0x00, 0x00, 0x91, 0xD9}, "string length truncated at offset 5"},
        {{0xCD, 0x00, 0x00, 0x91, 0xDB, 0x00, 0x00}, "string length truncated at offset 5"},
        {{0xCD, 0x00, 0x00, 0x91, 0xD9, 0x1F}, "string header wider than its length 31 needs at offset 6"},
        {{0xCD, 0x00, 0x00, 0x91, 0xDA, 0x00, 0xFF}, "string header wider than its length 255 needs at offset 7"},
        {{0xCD, 0x00, 0x00, 0x91, 0xDB, 0x00, 0x00, 0xFF, 0xFF},
         "string header wider than its length 65535 needs at offset 9"},
        {{0xCD, 0x00, 0x00, 0x91, 0xA2, 'x'}, "string payload truncated at offset 5"},
        {{0xCD, 0x00, 0x00, 0x91, 0xDB, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}, "string payload truncated at offset 9"},
        {{0xCD, 0x00, 0x00, 0xDD, 0xFF, 0xFF, 0xFF, 0xFF, 0xA0}, "domain 1 missing"},
        {{0xCD, 0x00, 0x00, 0x90, 0x00}, "trailing bytes at offset 4"},
        {{0xCD, 0x00, 0x02, 0x90}, "flag is neither 0 nor 1"},
        {{0xCD, 0xFF, 0xFF, 0x90}, "flag is neither 0 nor 1"},
    };
    for (const RefusedCase& c : cases) {
        const standin::DecodedIsolation decoded = decode(c.blob);
        EXPECT_FALSE(decoded.valid) << c.error;
        // The text is compared in full, so rewording a reason in the decoder means changing it
        // here.
        EXPECT_EQ(decoded.error, c.error);
    }
    // The structure is checked before the flag's value: trailing bytes are the reason given.
    EXPECT_EQ(decode({0xCD, 0x00, 0x02, 0x90, 0x00}).error, "trailing bytes at offset 4");
}

// Each byte gives two upper-case digits, with a leading zero where needed, and no blank follows
// the last pair. A null pointer is allowed when the count is 0.
TEST(DriverBlobDecoder, HexBytesArePairsSeparatedByBlanks) {
    const std::uint8_t bytes[] = {0xCD, 0x00, 0x0A, 0xFF};
    EXPECT_EQ(standin::hexBytes(bytes, 4), "CD 00 0A FF");
    EXPECT_EQ(standin::hexBytes(bytes, 1), "CD");
    EXPECT_EQ(standin::hexBytes(nullptr, 0), "");
}

}  // namespace
