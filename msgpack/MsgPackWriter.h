#pragma once
// A small MessagePack writer: just the formats the driver blob uses (uint 16, fixarray,
// array 16/32, fixstr, str 8/16/32). Output goes through a caller-supplied write callback.
#include <cstddef>
#include <cstdint>

namespace kiv2::um {

struct MsgPackWriter;

// Returns the number of bytes accepted.
using MsgPackWriteCallback = std::size_t (*)(MsgPackWriter* writer, const void* bytes, std::size_t count);

// Codes stored in MsgPackWriter::error by a failing write operation.
enum MsgPackError : std::uint8_t {
    kMsgPackErrorNone = 0,
    kMsgPackErrorFixedValue = 6,  // the single byte of a fixarray or fixstr
    kMsgPackErrorTypeMarker = 8,  // 0xCD, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD
    kMsgPackErrorData = 10,       // a string's payload
    kMsgPackErrorLength = 15,     // the length field of str 8/16/32, array 16/32
};

struct MsgPackWriter {
    std::uint8_t error = kMsgPackErrorNone;  // set by a failing write, never cleared by later ones
    void* buffer = nullptr;                  // the callback's output record
    MsgPackWriteCallback write = nullptr;
};

// Each returns true on success, false after storing an error code in `writer.error`.
bool writeUint16(MsgPackWriter& writer, std::uint16_t value);
bool writeArrayHeader(MsgPackWriter& writer, std::uint32_t count);
bool writeString(MsgPackWriter& writer, const char* bytes, std::uint32_t length);

// Bytes taken by the headers that writeArrayHeader / writeString put in front.
constexpr std::size_t arrayHeaderSize(std::uint32_t count) { return count <= 15 ? 1 : count <= 0xFFFF ? 3 : 5; }
constexpr std::size_t stringHeaderSize(std::uint32_t length) {
    return length <= 31 ? 1 : length <= 0xFF ? 2 : length <= 0xFFFF ? 3 : 5;
}

}  // namespace kiv2::um
