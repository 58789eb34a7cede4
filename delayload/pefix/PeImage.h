#pragma once
// The PE image reader of the post-link tool and the installation check: the headers they need
// (machine, image kind, image base, checksum field, data directory, section table) and
// bounds-checked reads of the image's bytes.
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
[[nodiscard]] std::string Hex(std::uint64_t value);

constexpr std::uint32_t kExportDirectory = 0;
constexpr std::uint32_t kDelayImportDirectory = 13;
constexpr std::uint16_t kMachineI386 = 0x14c;
constexpr std::uint16_t kMagicPe32 = 0x10b;
constexpr std::uint16_t kMagicPe32Plus = 0x20b;
constexpr std::uint16_t kFileIsDll = 0x2000;  // file header characteristics

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
};

class Image {
public:
    // Parses the headers; fails when the bytes are not a PE32 or PE32+ image.
    explicit Image(std::vector<std::uint8_t> bytes);

    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::uint16_t magic = 0;
    std::uint64_t imageBase = 0;
    std::uint32_t checksumOffset = 0;
    std::uint32_t directoryOffset = 0;  // file offset of data directory entry 13; 0 when there is none
    std::vector<std::uint8_t> bytes;

    // Little-endian reads and writes at a file offset; fail when they would leave the file.
    [[nodiscard]] std::uint32_t Read32(std::uint32_t offset) const;
    [[nodiscard]] std::uint16_t Read16(std::uint32_t offset) const;
    void Write32(std::uint32_t offset, std::uint32_t value);

    // File offset of `size` bytes at `rva`, all inside one section's raw data; false if not.
    [[nodiscard]] bool FileOffset(std::uint32_t rva, std::uint32_t size, std::uint32_t& offset) const;
    // Whether `rva` lies in some section's virtual or raw extent.
    [[nodiscard]] bool InImage(std::uint32_t rva) const;
    // Data directory entry `index`; false when the image has fewer entries.
    [[nodiscard]] bool Directory(std::uint32_t index, std::uint32_t& rva, std::uint32_t& size) const;
    // The NUL-terminated text at `rva` (its first byte inside a section's data), of 1 to `limit`
    // bytes; false when it is empty, longer or runs off the end of the file.
    [[nodiscard]] bool TextAt(std::uint32_t rva, std::size_t limit, std::string& text) const;

private:
    std::vector<Section> sections;
    std::uint32_t directories = 0;  // file offset of the data directory
    std::uint32_t directoryCount = 0;

    void Need(std::uint64_t offset, std::uint64_t size) const;
    void Parse();
};

}  // namespace pefix
