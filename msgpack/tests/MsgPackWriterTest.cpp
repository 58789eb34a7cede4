// The writer's checks and error codes, driven by a write callback that refuses a chosen call.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msgpack/MsgPackBuffer.h"
#include "msgpack/MsgPackWriter.h"

using namespace kiv2::um;

namespace {

// Accepts every write except call number `refuseCall` (1-based), which returns `refusedResult`.
struct ScriptedOutput {
    // 0 refuses nothing, since the number of recorded calls is at least 1 when it is compared.
    std::size_t refuseCall = 0;
    std::size_t refusedResult = 0;
    // One entry per call, not joined, so that tests can see where one write ends and the next
    // begins.
    std::vector<std::vector<std::uint8_t>> calls;

    static std::size_t write(MsgPackWriter* writer, const void* bytes, std::size_t count) {
        auto& self = *static_cast<ScriptedOutput*>(writer->buffer);
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        // Recorded before the refusal is decided, so a refused call is counted too and its bytes
        // are kept.
        self.calls.emplace_back(p, p + count);
        return self.calls.size() == self.refuseCall ? self.refusedResult : count;
    }
};

// One operation against one scripted refusal. expectedCalls shows whether the operation stopped at
// the refused write or went on.
struct WriterCase {
    const char* name;
    std::function<bool(MsgPackWriter&)> operation;
    std::size_t refuseCall;
    std::size_t refusedResult;
    bool expectedResult;
    // Given as a plain number, so that renumbering MsgPackError fails the test.
    std::uint8_t expectedError;
    std::size_t expectedCalls;
};

// As long as the longest string any case writes; a larger length passed to str would read past its
// end.
const std::string kLong(70000, 'q');

bool str(MsgPackWriter& w, std::uint32_t length) { return writeString(w, kLong.data(), length); }

}  // namespace

TEST(MsgPackWriter, RefusedWritesStoreTheirErrorCode) {
    // The rows pin down three kinds of check. A single byte needs a result of exactly 1, so 2
    // fails as well. A length field or payload fails only on 0: taking 1 of 2 length bytes, or 5
    // of 300 payload bytes, still returns true. The value bytes of a uint 16 are not checked at
    // all. For the empty string, call 2 never comes, so its refusal has no effect.
    const WriterCase cases[] = {
        {"uint16 marker", [](auto& w) { return writeUint16(w, 1); }, 1, 0, false, 8, 1},
        {"uint16 value unchecked", [](auto& w) { return writeUint16(w, 1); }, 2, 0, true, 0, 2},
        {"uint16 marker must be exactly 1", [](auto& w) { return writeUint16(w, 1); }, 1, 2, false, 8, 1},
        {"fixarray byte", [](auto& w) { return writeArrayHeader(w, 3); }, 1, 0, false, 6, 1},
        {"array16 marker", [](auto& w) { return writeArrayHeader(w, 16); }, 1, 0, false, 8, 1},
        {"array16 length", [](auto& w) { return writeArrayHeader(w, 16); }, 2, 0, false, 15, 2},
        {"array16 length partly taken", [](auto& w) { return writeArrayHeader(w, 16); }, 2, 1, true, 0, 2},
        {"array32 marker", [](auto& w) { return writeArrayHeader(w, 65536); }, 1, 0, false, 8, 1},
        {"array32 length", [](auto& w) { return writeArrayHeader(w, 65536); }, 2, 0, false, 15, 2},
        {"fixstr byte", [](auto& w) { return str(w, 3); }, 1, 0, false, 6, 1},
        {"fixstr payload", [](auto& w) { return str(w, 3); }, 2, 0, false, 10, 2},
        {"empty string writes no payload", [](auto& w) { return str(w, 0); }, 2, 0, true, 0, 1},
        {"str8 marker", [](auto& w) { return str(w, 32); }, 1, 0, false, 8, 1},
        {"str8 length", [](auto& w) { return str(w, 255); }, 2, 0, false, 15, 2},
        {"str8 payload", [](auto& w) { return str(w, 255); }, 3, 0, false, 10, 3},
        {"str16 marker", [](auto& w) { return str(w, 256); }, 1, 0, false, 8, 1},
        {"str16 length", [](auto& w) { return str(w, 65535); }, 2, 0, false, 15, 2},
        {"str16 payload", [](auto& w) { return str(w, 65535); }, 3, 0, false, 10, 3},
        {"str32 marker", [](auto& w) { return str(w, 65536); }, 1, 0, false, 8, 1},
        {"str32 length", [](auto& w) { return str(w, 65536); }, 2, 0, false, 15, 2},
        {"str32 payload", [](auto& w) { return str(w, 70000); }, 3, 0, false, 10, 3},
        {"payload partly taken", [](auto& w) { return str(w, 300); }, 3, 5, true, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOutput out;
        out.refuseCall = c.refuseCall;
        out.refusedResult = c.refusedResult;
        MsgPackWriter writer;
        writer.buffer = &out;
        // Any callback other than appendBytes is reached through the pointer, so these tests take
        // the writer's indirect path.
        writer.write = ScriptedOutput::write;
        EXPECT_EQ(c.operation(writer), c.expectedResult);
        EXPECT_EQ(writer.error, c.expectedError);
        EXPECT_EQ(out.calls.size(), c.expectedCalls);
    }
}

TEST(MsgPackWriter, HeadersAreSplitIntoMarkerAndLengthWrites) {
    ScriptedOutput out;
    MsgPackWriter writer;
    writer.buffer = &out;
    writer.write = ScriptedOutput::write;
    ASSERT_TRUE(writeUint16(writer, 0x1234));
    // 0x12345 is above 0xFFFF, so the count takes four bytes, with a leading zero byte.
    ASSERT_TRUE(writeArrayHeader(writer, 0x12345));
    // 300 = 0x012C is too long for a one-byte length, so the marker is 0xDA with two length bytes.
    ASSERT_TRUE(writeString(writer, kLong.data(), 300));
    const std::vector<std::vector<std::uint8_t>> expected = {
        {0xCD},
        {0x12, 0x34},
        {0xDD},
        {0x00, 0x01, 0x23, 0x45},
        {0xDA},
        {0x01, 0x2C},
        std::vector<std::uint8_t>(kLong.begin(), kLong.begin() + 300)};
    EXPECT_EQ(out.calls, expected);
}

TEST(MsgPackWriter, ErrorIsNotClearedBySuccessfulWrites) {
    ScriptedOutput out;
    // Only the array header's single byte is refused; the string and the integer use calls 2 to 5,
    // which are accepted in full.
    out.refuseCall = 1;
    MsgPackWriter writer;
    writer.buffer = &out;
    writer.write = ScriptedOutput::write;
    EXPECT_FALSE(writeArrayHeader(writer, 2));
    EXPECT_TRUE(writeString(writer, "ab", 2));
    EXPECT_TRUE(writeUint16(writer, 0));
    // The writer neither resets the code nor refuses to go on after an error, so a caller has to
    // look at each return value or at the code once at the end.
    EXPECT_EQ(writer.error, kMsgPackErrorFixedValue);
}

TEST(MsgPackBuffer, AppendBytesKeepsTheRecordInStepWithTheVector) {
    std::vector<std::uint8_t> bytes;
    MsgPackBuffer output(bytes);
    // The writer holds the record's own address, which is why a MsgPackBuffer cannot be copied.
    EXPECT_EQ(output.writer.buffer, &output);
    EXPECT_EQ(output.writer.write, &appendBytes);
    EXPECT_EQ(output.writer.error, 0);
    std::size_t expectedTotal = 0;
    // Length 1 takes the push_back branch and the others the insert branch. 0 must leave size and
    // total as they were, and 1000 normally makes the vector reallocate, so a data pointer that
    // was not refreshed would show. The total ends at 1006.
    for (std::size_t length : {1u, 2u, 0u, 1000u, 3u}) {
        const std::string chunk(length, 'z');
        EXPECT_EQ(appendBytes(&output.writer, chunk.data(), chunk.size()), length);
        expectedTotal += length;
        EXPECT_EQ(output.total, expectedTotal);
        EXPECT_EQ(output.size, bytes.size());
        EXPECT_EQ(output.data, bytes.data());
    }
    // Holds because the vector was empty when the record was attached: total counts from 0, not
    // from the vector's size.
    EXPECT_EQ(bytes.size(), expectedTotal);
}
