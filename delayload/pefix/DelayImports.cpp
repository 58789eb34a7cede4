/*
 * Turns the delay-load descriptors stored in an image's file into library names and import lists.
 * ReadDelayImports walks the array that the data directory points at, testing each position with
 * IsEmptyDescriptor before ReadDelayDescriptor follows that descriptor's name and table fields.
 * Addresses become file offsets through Image's bounds checks, and a malformed structure ends in
 * Fail, so a caller gets no partial list.
 */
#include "delayload/pefix/DelayImports.h"

namespace pefix {
namespace {

// A file name or a function name: the loader takes no longer ones.
constexpr std::size_t kNameLimit = 260;

std::string LibraryName(const Image& image, std::uint32_t rva) {
    std::uint32_t offset = 0;
    if (!image.FileOffset(rva, 1, offset)) Fail("library name outside the image at RVA " + Hex(rva));
    std::string name;
    if (!image.TextAt(rva, kNameLimit, name)) Fail("library name at RVA " + Hex(rva) + " is not a terminated text");
    return name;
}

std::string ImportName(const Image& image, std::uint32_t entry) {
    // The top bit marks an import by ordinal, with the number in the low 16 bits: 0x80000011 gives
    // "#17". Otherwise the entry is the RVA of a 2-byte hint followed by the name.
    if (entry & 0x80000000u) return "#" + std::to_string(entry & 0xffff);
    return LibraryName(image, entry + 2);
}

}  // namespace

// A descriptor as dlltool writes it: relative addresses and every table inside the image.
DelayImportLibrary ReadDelayDescriptor(const Image& image, std::uint32_t rva) {
    std::uint32_t offset = 0;
    if (!image.FileOffset(rva, kDescriptorSize, offset))
        Fail("descriptor at RVA " + Hex(rva) + " is not in the image's data");
    if ((image.Read32(offset) & 1) == 0) Fail("descriptor at RVA " + Hex(rva) + " lacks relative addresses");
    // Fields 2 to 4 sit at offsets 8, 12 and 16. InImage accepts memory without file bytes, so a
    // module handle in zero-filled data passes; the two tables need file bytes and meet FileOffset
    // below.
    for (int field = 2; field <= 4; ++field)
        if (!image.InImage(image.Read32(offset + 4 * field)))
            Fail("descriptor at RVA " + Hex(rva) + ": field " + std::to_string(field) + " points outside the image");
    DelayImportLibrary library;
    library.library = LibraryName(image, image.Read32(offset + 4));
    const std::uint32_t addresses = image.Read32(offset + 12);
    const std::uint32_t names = image.Read32(offset + 16);
    // The name and address tables run in parallel, and a zero name ends both. The address slot
    // must exist even at that last index.
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t nameAt = 0, addressAt = 0;
        if (!image.FileOffset(names + 4 * index, 4, nameAt) || !image.FileOffset(addresses + 4 * index, 4, addressAt))
            Fail(library.library + ": import tables run outside the image");
        const std::uint32_t name = image.Read32(nameAt);
        if (name == 0) break;
        library.imports.push_back({ImportName(image, name), image.Read32(addressAt)});
    }
    return library;
}

bool IsEmptyDescriptor(const Image& image, std::uint32_t rva) {
    std::uint32_t offset = 0;
    // Bytes absent from the file do not count as an empty descriptor, even where the loader would
    // zero-fill them.
    if (!image.FileOffset(rva, kDescriptorSize, offset)) return false;
    for (std::uint32_t i = 0; i < kDescriptorSize; ++i)
        if (image.bytes[offset + i] != 0) return false;
    return true;
}

std::vector<DelayImportLibrary> ReadDelayImports(const Image& image) {
    std::uint32_t rva = 0, size = 0;
    if (!image.Directory(kDelayImportDirectory, rva, size) || rva == 0 || size == 0)
        Fail("the delay-import directory is empty");
    std::vector<DelayImportLibrary> libraries;
    const std::uint64_t end = static_cast<std::uint64_t>(rva) + size;
    for (std::uint64_t at = rva;; at += kDescriptorSize) {
        // Tested before the read, so the terminator must fit in the size too: 64 bytes hold one
        // library and its terminator, while 32 bytes with a library in them fail on the second
        // pass.
        if (at + kDescriptorSize > end) Fail("no empty descriptor ends the delay-import directory");
        const auto descriptor = static_cast<std::uint32_t>(at);
        if (IsEmptyDescriptor(image, descriptor)) return libraries;
        libraries.push_back(ReadDelayDescriptor(image, descriptor));
    }
}

}  // namespace pefix
