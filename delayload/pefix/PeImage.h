#pragma once
// The PE image reader of the post-link tool: the headers it needs (image base, checksum field,
// delay-import directory entry, section table) and bounds-checked reads of the image's bytes.
// Everything in the file is untrusted: a read outside it fails with pefix::Failure, never reads
// past the bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace pefix {

// Why the tool refuses an image or a map; the tool prints the message and fails the build.
struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message);

// "0x1f": for messages.
std::string Hex(std::uint64_t value);

constexpr std::uint32_t kDelayImportDirectory = 13;

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
};

class Image {
public:
    // Parses the headers; fails when the bytes are not a PE image with a delay-import entry.
    explicit Image(std::vector<std::uint8_t> bytes);

    std::uint64_t imageBase = 0;
    std::uint32_t checksumOffset = 0;
    std::uint32_t directoryOffset = 0;  // file offset of data directory entry 13
    std::vector<std::uint8_t> bytes;

    // Little-endian reads and writes at a file offset; fail when they would leave the file.
    std::uint32_t Read32(std::uint32_t offset) const;
    std::uint16_t Read16(std::uint32_t offset) const;
    void Write32(std::uint32_t offset, std::uint32_t value);

    // File offset of `size` bytes at `rva`, all inside one section's raw data; false if not.
    bool FileOffset(std::uint32_t rva, std::uint32_t size, std::uint32_t& offset) const;
    // Whether `rva` lies in some section's virtual or raw extent.
    bool InImage(std::uint32_t rva) const;

private:
    std::vector<Section> sections;

    void Need(std::uint64_t offset, std::uint64_t size) const;
    void Parse();
};

}  // namespace pefix
