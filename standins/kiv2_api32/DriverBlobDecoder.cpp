/*
 * Decodes a MessagePack blob in one forward pass and turns bytes into hex text for logs and error
 * messages. decodeIsolationBlob pulls each marker and its payload through a Reader, which checks
 * the bounds, and stops at the first problem. The result then holds the error along with the flag
 * and domains read so far, so a caller must look at valid before using them.
 */
#include "standins/kiv2_api32/DriverBlobDecoder.h"

namespace standin {
namespace {

// A cursor over bytes it does not own. A failed read leaves the offset where it was, so at() can
// report the place where data ran out.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool take(std::size_t count, const std::uint8_t*& bytes) {
        // offset_ never exceeds size_, so the subtraction cannot wrap, whereas offset_ + count
        // could with a 4-byte length from the blob.
        if (size_ - offset_ < count) return false;
        bytes = data_ + offset_;
        offset_ += count;
        return true;
    }
    bool byte(std::uint8_t& value) {
        const std::uint8_t* p;
        if (!take(1, p)) return false;
        value = *p;
        return true;
    }
    bool bigEndian(std::size_t width, std::uint32_t& value) {
        const std::uint8_t* p;
        if (!take(width, p)) return false;
        value = 0;
        // The bytes 01 00 give 1, then (1 << 8) | 0 = 256. A width above 4 would push the first
        // bytes out of value.
        for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
        return true;
    }
    bool atEnd() const { return offset_ == size_; }
    std::size_t offset() const { return offset_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

DecodedIsolation failure(DecodedIsolation result, std::string error) {
    result.valid = false;
    result.error = std::move(error);
    return result;
}

std::string at(const Reader& reader) { return " at offset " + std::to_string(reader.offset()); }

}  // namespace

DecodedIsolation decodeIsolationBlob(const std::uint8_t* data, std::size_t size) {
    DecodedIsolation result;
    Reader reader(data, size);
    std::uint8_t marker;
    if (!reader.byte(marker)) return failure(result, "empty blob");
    if (marker != 0xCD) return failure(result, "flag is not a uint 16 (marker " + hexBytes(&marker, 1) + ")");
    if (!reader.bigEndian(2, result.flag)) return failure(result, "flag truncated");

    std::uint32_t count;
    if (!reader.byte(marker)) return failure(result, "domain list missing");
    if ((marker & 0xF0) == 0x90) {
        // The low four bits are the count: 0x92 announces two strings.
        count = marker & 0x0F;
    } else if (marker == 0xDC || marker == 0xDD) {
        if (!reader.bigEndian(marker == 0xDC ? 2 : 4, count)) return failure(result, "array length truncated");
        // A 16-bit header with count 3 is refused because the single byte 0x93 would do.
        if (count < (marker == 0xDC ? 16u : 65536u))
            return failure(result, "array header wider than its count " + std::to_string(count) + " needs");
    } else {
        return failure(result, "domain list is not an array (marker " + hexBytes(&marker, 1) + ")");
    }

    // Nothing is reserved from count, so a huge count without data ends at the first missing
    // marker.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!reader.byte(marker)) return failure(result, "domain " + std::to_string(i) + " missing");
        std::uint32_t length;
        if ((marker & 0xE0) == 0xA0) {
            length = marker & 0x1F;
        } else if (marker == 0xD9 || marker == 0xDA || marker == 0xDB) {
            const std::size_t width = marker == 0xD9 ? 1 : marker == 0xDA ? 2 : 4;
            // The smallest length that needs each header. D9 20 (32 bytes) passes, while D9 1F
            // (31) is refused because 0xBF alone can say it.
            const std::uint32_t least = marker == 0xD9 ? 32 : marker == 0xDA ? 256 : 65536;
            if (!reader.bigEndian(width, length)) return failure(result, "string length truncated" + at(reader));
            if (length < least)
                return failure(result,
                               "string header wider than its length " + std::to_string(length) + " needs" + at(reader));
        } else {
            return failure(result,
                           "domain " + std::to_string(i) + " is not a string (marker " + hexBytes(&marker, 1) + ")");
        }
        const std::uint8_t* bytes;
        if (!reader.take(length, bytes)) return failure(result, "string payload truncated" + at(reader));
        // Built with an explicit length, so zero bytes inside a name are kept and a length of 0
        // gives an empty domain.
        result.domains.emplace_back(reinterpret_cast<const char*>(bytes), length);
    }
    if (!reader.atEnd()) return failure(result, "trailing bytes" + at(reader));
    // Tested last, so errors in the structure are reported first: CD 00 02 90 is well formed and
    // fails only here.
    if (result.flag > 1) return failure(result, "flag is neither 0 nor 1");
    result.valid = true;
    return result;
}

std::string hexBytes(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 3);
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0) text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

}  // namespace standin
