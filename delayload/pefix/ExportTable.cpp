/*
 * Reads an image's export directory once, in the constructor, and answers lookups from the copies
 * it keeps. TableAt checks that each table lies in the file before its entries are read. Exports
 * sends "#<ordinal>" to HasOrdinal, which indexes the function list, and looks up other imports
 * among the names kept.
 */
#include "delayload/pefix/ExportTable.h"

#include <algorithm>

namespace pefix {
namespace {

constexpr std::uint32_t kDirectorySize = 40;
// Decorated C++ names can be long; the table's names are never longer than this.
constexpr std::size_t kNameLimit = 4096;

// The file offset of `count` entries of `width` bytes at `rva`, all inside one section's data.
std::uint32_t TableAt(const Image& image, std::uint32_t rva, std::uint64_t count, std::uint32_t width,
                      const char* what) {
    std::uint32_t offset = 0;
    // The product is taken in 64 bits: 0x40000001 entries of 4 bytes would wrap to 4 in 32 bits
    // and pass the range check.
    const std::uint64_t size = count * width;
    if (size > 0xffffffffu || !image.FileOffset(rva, static_cast<std::uint32_t>(size), offset))
        Fail(std::string("the export table's ") + what + " at RVA " + Hex(rva) + " lie outside the image's data");
    return offset;
}

}  // namespace

ExportTable::ExportTable(const Image& image) {
    std::uint32_t rva = 0, size = 0;
    if (!image.Directory(kExportDirectory, rva, size) || rva == 0) return;
    const std::uint32_t directory = TableAt(image, rva, 1, kDirectorySize, "directory");
    ordinalBase = image.Read32(directory + 16);
    const std::uint32_t functionCount = image.Read32(directory + 20);
    const std::uint32_t nameCount = image.Read32(directory + 24);
    const std::uint32_t functionTable = TableAt(image, image.Read32(directory + 28), functionCount, 4, "addresses");
    const std::uint32_t nameTable = TableAt(image, image.Read32(directory + 32), nameCount, 4, "names");
    const std::uint32_t ordinalTable = TableAt(image, image.Read32(directory + 36), nameCount, 2, "name ordinals");
    // TableAt has already matched the count with bytes in the file, so an absurd count fails
    // before memory is reserved for it.
    functions.reserve(functionCount);
    for (std::uint32_t i = 0; i < functionCount; ++i) functions.push_back(image.Read32(functionTable + 4 * i));
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        // The ordinal table holds indexes into the address table, without the base added. A name
        // whose index is out of range or meets a gap is dropped before its text is read, so a bad
        // name there causes no failure.
        const std::uint16_t index = image.Read16(ordinalTable + 2 * i);
        if (index >= functions.size() || functions[index] == 0) continue;
        const std::uint32_t nameRva = image.Read32(nameTable + 4 * i);
        std::string name;
        if (!image.TextAt(nameRva, kNameLimit, name))
            Fail("export name at RVA " + Hex(nameRva) + " is not a terminated text");
        names.push_back(std::move(name));
    }
}

bool ExportTable::HasOrdinal(std::uint32_t ordinal) const {
    // The first comparison keeps the subtraction from wrapping. With base 5 and three functions,
    // ordinals 5 to 7 reach indexes 0 to 2, and a zero RVA among them still means not exported.
    return ordinal >= ordinalBase && ordinal - ordinalBase < functions.size() && functions[ordinal - ordinalBase] != 0;
}

bool ExportTable::Exports(const std::string& import) const {
    if (!import.empty() && import[0] == '#') {
        const std::string digits = import.substr(1);
        // At most five digits reach std::stoul, so it cannot throw; "#" and "#1a" give false.
        // Whether the number is in range is left to HasOrdinal.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        return HasOrdinal(static_cast<std::uint32_t>(std::stoul(digits)));
    }
    return std::find(names.begin(), names.end(), import) != names.end();
}

}  // namespace pefix
