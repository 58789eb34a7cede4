#include "msgpack/MsgPackWriter.h"

#include "msgpack/MsgPackBuffer.h"

namespace kiv2::um {
namespace {

bool fail(MsgPackWriter& writer, MsgPackError code) {
    writer.error = code;
    return false;
}

// Every write goes through the writer's callback. The encoder's own callback is called
// directly, which lets the compiler inline it; any other callback is called through the pointer.
std::size_t callWrite(MsgPackWriter& writer, const void* bytes, std::size_t count) {
    if (writer.write == appendBytes) return appendBytes(&writer, bytes, count);
    return writer.write(&writer, bytes, count);
}

bool writeByte(MsgPackWriter& writer, std::uint8_t byte) { return callWrite(writer, &byte, 1) == 1; }

// Marker byte, then the length field big-endian in `width` bytes, as two writes: a callback
// that takes the marker and refuses the length must be told apart (error 15, not 8).
bool writeMarkedLength(MsgPackWriter& writer, std::uint8_t marker, std::uint32_t length, std::size_t width) {
    if (!writeByte(writer, marker)) return fail(writer, kMsgPackErrorTypeMarker);
    std::uint8_t field[4];
    for (std::size_t i = 0; i < width; ++i) field[i] = static_cast<std::uint8_t>(length >> (8 * (width - 1 - i)));
    if (callWrite(writer, field, width) == 0) return fail(writer, kMsgPackErrorLength);
    return true;
}

}  // namespace

bool writeUint16(MsgPackWriter& writer, std::uint16_t value) {
    if (!writeByte(writer, 0xCD)) return fail(writer, kMsgPackErrorTypeMarker);
    const std::uint8_t field[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    callWrite(writer, field, sizeof field);
    return true;
}

bool writeArrayHeader(MsgPackWriter& writer, std::uint32_t count) {
    if (count <= 15) {
        if (!writeByte(writer, static_cast<std::uint8_t>(0x90 | count))) return fail(writer, kMsgPackErrorFixedValue);
        return true;
    }
    if (count <= 0xFFFF) return writeMarkedLength(writer, 0xDC, count, 2);
    return writeMarkedLength(writer, 0xDD, count, 4);
}

bool writeString(MsgPackWriter& writer, const char* bytes, std::uint32_t length) {
    bool header;
    if (length <= 31) {
        header = writeByte(writer, static_cast<std::uint8_t>(0xA0 | length));
        if (!header) return fail(writer, kMsgPackErrorFixedValue);
    } else if (length <= 0xFF) {
        header = writeMarkedLength(writer, 0xD9, length, 1);
    } else if (length <= 0xFFFF) {
        header = writeMarkedLength(writer, 0xDA, length, 2);
    } else {
        header = writeMarkedLength(writer, 0xDB, length, 4);
    }
    if (!header) return false;
    if (length > 0 && callWrite(writer, bytes, length) == 0) return fail(writer, kMsgPackErrorData);
    return true;
}

}  // namespace kiv2::um
