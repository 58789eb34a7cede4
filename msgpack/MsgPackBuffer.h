#pragma once
// The output record of an encoding: a growable byte vector behind a MsgPackWriter.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "msgpack/MsgPackWriter.h"

namespace kiv2::um {

struct MsgPackBuffer {
    // Attaches to `bytes` (owned by the caller) with `writer.write` = appendBytes.
    explicit MsgPackBuffer(std::vector<std::uint8_t>& bytes);
    MsgPackBuffer(const MsgPackBuffer&) = delete;
    MsgPackBuffer& operator=(const MsgPackBuffer&) = delete;

    std::uint8_t* data;    // first byte of the output
    std::size_t size;      // current size of the output
    std::size_t total;     // bytes written so far
    MsgPackWriter writer;  // writer.buffer points back at this record
    std::vector<std::uint8_t>& bytes;
};

// Write callback: appends all `count` bytes to the record's vector. Never accepts fewer;
// exhausted memory propagates as std::bad_alloc. Inline so that the writer, which recognises
// this callback, can append without an indirect call per header and payload.
inline std::size_t appendBytes(MsgPackWriter* writer, const void* bytes, std::size_t count) {
    auto& record = *static_cast<MsgPackBuffer*>(writer->buffer);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    if (count == 1)
        record.bytes.push_back(*first);
    else
        record.bytes.insert(record.bytes.end(), first, first + count);
    record.data = record.bytes.data();
    record.size = record.bytes.size();
    record.total += count;
    return count;
}

}  // namespace kiv2::um
