/*
 * Binds the record to the caller's vector and its writer back to the record.
 */
#include "msgpack/MsgPackBuffer.h"

namespace kiv2::um {

MsgPackBuffer::MsgPackBuffer(std::vector<std::uint8_t>& target)
    : data(target.data()), size(target.size()), total(0), writer(), bytes(target) {
    writer.buffer = this;
    writer.write = appendBytes;
}

}  // namespace kiv2::um
