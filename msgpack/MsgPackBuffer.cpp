#include "msgpack/MsgPackBuffer.h"

namespace kiv2::um {

MsgPackBuffer::MsgPackBuffer(std::vector<std::uint8_t>& target)
    : data(target.data()), size(target.size()), total(0), writer(), bytes(target) {
    writer.buffer = this;
    writer.write = appendBytes;
}

std::size_t appendBytes(MsgPackWriter* writer, const void* bytes, std::size_t count) {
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
