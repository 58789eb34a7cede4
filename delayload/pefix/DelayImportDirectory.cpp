#include "delayload/pefix/DelayImportDirectory.h"

#include <cstddef>
#include <vector>

namespace pefix {
namespace {

// Every import needs its address-table slot to lead to a stub. ld drops the stub of an import that
// the module reaches only through its __imp_ slot; such a slot holds 0 and calling through it
// jumps to address 0, so that is refused here.
std::string CheckDescriptor(const Image& image, std::uint32_t rva) {
    const DelayImportLibrary library = ReadDelayDescriptor(image, rva);
    for (const DelayImport& import : library.imports)
        if (import.slot == 0)
            Fail(library.library + ": import \"" + import.name +
                 "\" has no stub (only its __imp_ slot is referenced; take the function's address too)");
    return library.library;
}

}  // namespace

// The PE checksum: 16-bit one's-complement-style sum of the file's little-endian words, with the
// four bytes of the checksum field counted as 0. The field need not start at an even offset (the
// PE header may sit at an odd one), so it is masked byte by byte, not skipped as two words.
std::uint32_t Checksum(const Image& image) {
    const auto& bytes = image.bytes;
    const std::size_t field = image.checksumOffset;
    auto byteAt = [&](std::size_t i) -> std::uint32_t {
        if (i >= bytes.size() || (i >= field && i < field + 4)) return 0;
        return bytes[i];
    };
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        sum += byteAt(i) | byteAt(i + 1) << 8;
        sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + bytes.size());
}

DelayImportDirectory FixDelayImportDirectory(Image& image, const MapContents& map) {
    if (image.directoryOffset == 0) Fail("the image has no delay-import directory entry");
    if (map.descriptors.empty()) Fail("the linker map lists no delay-load descriptors");
    if (!map.helperLinked)
        Fail("the project's delay-load helper is not linked in (link qv_delayload): the stubs would reach the "
             "toolchain's default helper");

    DelayImportDirectory directory;
    std::vector<std::uint32_t> rvas;
    for (std::uint64_t address : map.descriptors) {
        if (address < image.imageBase || address - image.imageBase > 0xffffffffu)
            Fail("descriptor symbol at " + Hex(address) + " lies outside the image");
        const auto rva = static_cast<std::uint32_t>(address - image.imageBase);
        directory.libraries += (directory.libraries.empty() ? "" : ", ") + CheckDescriptor(image, rva);
        rvas.push_back(rva);
    }
    for (std::size_t i = 1; i < rvas.size(); ++i)
        if (rvas[i] != rvas[i - 1] + kDescriptorSize)
            Fail("the delay-load descriptors are not one array (gap after RVA " + Hex(rvas[i - 1]) + ")");
    const std::uint32_t terminator = rvas.back() + kDescriptorSize;
    if (!IsEmptyDescriptor(image, terminator)) Fail("no empty descriptor ends the array at RVA " + Hex(terminator));

    directory.rva = rvas.front();
    directory.size = static_cast<std::uint32_t>(rvas.size() + 1) * kDescriptorSize;
    image.Write32(image.directoryOffset, directory.rva);
    image.Write32(image.directoryOffset + 4, directory.size);
    if (image.Read32(image.checksumOffset) != 0) image.Write32(image.checksumOffset, Checksum(image));
    return directory;
}

}  // namespace pefix
