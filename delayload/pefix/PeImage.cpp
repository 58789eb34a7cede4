/*
 * Parses the headers of a PE file held in memory and gives bounds-checked access to its bytes. The
 * constructor runs Parse, so an Image that exists has its section table and directory position
 * ready. RVA lookups search those sections through FileOffset, while reads and writes at file
 * offsets pass through Need, which throws Failure when they would leave the file.
 */
#include "delayload/pefix/PeImage.h"

#include <algorithm>
#include <cstdio>

namespace pefix {

void Fail(const std::string& message) { throw Failure{message}; }

std::string Hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

Image::Image(std::vector<std::uint8_t> contents) : bytes(std::move(contents)) { Parse(); }

std::uint32_t Image::Read32(std::uint32_t offset) const {
    Need(offset, 4);
    // The top byte is made unsigned before its shift; promoted to int, a value of 0x80 or more
    // would shift into the sign bit.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint16_t Image::Read16(std::uint32_t offset) const {
    Need(offset, 2);
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void Image::Write32(std::uint32_t offset, std::uint32_t value) {
    Need(offset, 4);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool Image::FileOffset(std::uint32_t rva, std::uint32_t size, std::uint32_t& offset) const {
    // The first section whose content holds the whole range decides. With virtual address 0x1000
    // and raw offset 0x400, RVA 0x1010 gives offset 0x410.
    for (const auto& s : sections) {
        if (rva < s.virtualAddress) continue;
        const std::uint64_t delta = rva - s.virtualAddress;
        // Raw bytes past the section's virtual size are file padding, not section content.
        const std::uint32_t content = s.virtualSize != 0 ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
        if (delta + size > content) continue;
        // In 64 bits: a raw offset near 4 GiB must not wrap round to the start of the file.
        const std::uint64_t at = s.rawOffset + delta;
        if (at + size > bytes.size()) return false;
        offset = static_cast<std::uint32_t>(at);
        return true;
    }
    return false;
}

bool Image::Directory(std::uint32_t index, std::uint32_t& rva, std::uint32_t& size) const {
    if (index >= directoryCount) return false;
    rva = Read32(directories + 8 * index);
    size = Read32(directories + 8 * index + 4);
    return true;
}

bool Image::TextAt(std::uint32_t rva, std::size_t limit, std::string& text) const {
    std::uint32_t offset = 0;
    if (!FileOffset(rva, 1, offset)) return false;
    text.clear();
    while (offset < bytes.size() && bytes[offset] != 0 && text.size() < limit)
        text.push_back(static_cast<char>(bytes[offset++]));
    // The loop can stop at the limit, at the file's end or at a NUL, and only the last is
    // accepted. A text of exactly `limit` bytes passes if a NUL follows; on false, `text` may hold
    // a partial result.
    return offset < bytes.size() && bytes[offset] == 0 && !text.empty();
}

bool Image::InImage(std::uint32_t rva) const {
    // The larger extent is used here, where FileOffset uses the smaller: an address in a
    // zero-filled tail is in the image although it has no file bytes.
    for (const auto& s : sections)
        if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize)) return true;
    return false;
}

void Image::Need(std::uint64_t offset, std::uint64_t size) const {
    // The sum is 64-bit, so offset 0xffffffff with size 4 fails instead of wrapping to 3.
    if (offset + size > bytes.size()) Fail("truncated image (offset " + Hex(offset) + ")");
}

void Image::Parse() {
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') Fail("not a PE image (no MZ header)");
    const std::uint32_t pe = Read32(0x3c);
    if (Read32(pe) != 0x00004550) Fail("not a PE image (no PE signature)");
    const std::uint32_t fileHeader = pe + 4;
    machine = Read16(fileHeader);
    const std::uint16_t sectionCount = Read16(fileHeader + 2);
    const std::uint16_t optionalSize = Read16(fileHeader + 16);
    characteristics = Read16(fileHeader + 18);
    const std::uint32_t optional = fileHeader + 20;
    magic = Read16(optional);
    if (magic == kMagicPe32) {
        imageBase = Read32(optional + 28);
        directoryCount = Read32(optional + 92);
        directories = optional + 96;
    } else if (magic == kMagicPe32Plus) {
        imageBase = Read32(optional + 24) | static_cast<std::uint64_t>(Read32(optional + 28)) << 32;
        directoryCount = Read32(optional + 108);
        directories = optional + 112;
    } else {
        Fail("unknown optional header magic " + Hex(magic));
    }
    // Both formats keep the checksum at offset 64, since the wider image base of PE32+ takes the
    // place of a PE32 field before it.
    checksumOffset = optional + 64;
    // An image needs at least 14 entries to have number 13; with fewer, directoryOffset stays 0
    // and FixDelayImportDirectory refuses it. Need covers both words of the entry.
    if (directoryCount > kDelayImportDirectory) {
        directoryOffset = directories + kDelayImportDirectory * 8;
        Need(directoryOffset, 8);
    }
    // The section table follows the optional header's declared size, whatever the number of
    // directory entries.
    const std::uint32_t table = optional + optionalSize;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint32_t at = table + i * 40;
        // The file stores virtual size before address and raw size before raw offset; the reads
        // are arranged in the order of Section's fields.
        sections.push_back({Read32(at + 12), Read32(at + 8), Read32(at + 20), Read32(at + 16)});
    }
}

}  // namespace pefix
