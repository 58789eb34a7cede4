// qv_fix_delay_imports <image> <linker map>
//
// Post-link step, built for and run on the build machine. GNU ld leaves the delay-import entry of
// the PE data directory empty for the delay-load libraries that dlltool -y makes, so PE tools do
// not see the module's delay imports. The descriptors are found through their symbols
// "__DELAY_IMPORT_DESCRIPTOR_<library>" in the map of the link that produced the image; each is
// checked against the image, they must form one array that an empty descriptor ends (supplied
// by the project's delay-load helper), and the directory entry is set to that array. The image's
// checksum is recomputed when it carries one. Running it again gives the same file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kDescriptorSize = 32;
constexpr std::uint32_t kDelayImportDirectory = 13;
constexpr char kDescriptorSymbol[] = "_DELAY_IMPORT_DESCRIPTOR_";
// The input section of the project's own delay-load helper object (its array terminator).
constexpr char kHelperSection[] = ".text$2~";

struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

std::string Hex(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
};

class Image {
public:
    explicit Image(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) { Parse(); }

    std::uint64_t imageBase = 0;
    std::uint32_t checksumOffset = 0;
    std::uint32_t directoryOffset = 0;  // file offset of data directory entry 13
    std::vector<std::uint8_t> bytes;

    std::uint32_t Read32(std::uint32_t offset) const
    {
        Need(offset, 4);
        return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
               static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    }
    std::uint16_t Read16(std::uint32_t offset) const
    {
        Need(offset, 2);
        return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
    }
    void Write32(std::uint32_t offset, std::uint32_t value)
    {
        Need(offset, 4);
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    // File offset of `size` bytes at `rva`, all inside one section's raw data; false if not.
    bool FileOffset(std::uint32_t rva, std::uint32_t size, std::uint32_t& offset) const
    {
        for (const auto& s : sections) {
            if (rva < s.virtualAddress) continue;
            const std::uint64_t delta = rva - s.virtualAddress;
            // Raw bytes past the section's virtual size are file padding, not section content.
            const std::uint32_t content = s.virtualSize != 0 ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
            if (delta + size > content) continue;
            offset = static_cast<std::uint32_t>(s.rawOffset + delta);
            return offset + static_cast<std::uint64_t>(size) <= bytes.size();
        }
        return false;
    }
    bool InImage(std::uint32_t rva) const
    {
        for (const auto& s : sections)
            if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize)) return true;
        return false;
    }

private:
    std::vector<Section> sections;

    void Need(std::uint64_t offset, std::uint64_t size) const
    {
        if (offset + size > bytes.size()) Fail("truncated image (offset " + Hex(offset) + ")");
    }

    void Parse()
    {
        if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') Fail("not a PE image (no MZ header)");
        const std::uint32_t pe = Read32(0x3c);
        if (Read32(pe) != 0x00004550) Fail("not a PE image (no PE signature)");
        const std::uint32_t fileHeader = pe + 4;
        const std::uint16_t sectionCount = Read16(fileHeader + 2);
        const std::uint16_t optionalSize = Read16(fileHeader + 16);
        const std::uint32_t optional = fileHeader + 20;
        const std::uint16_t magic = Read16(optional);
        std::uint32_t directories = 0;
        std::uint32_t directoryCount = 0;
        if (magic == 0x10b) {
            imageBase = Read32(optional + 28);
            directoryCount = Read32(optional + 92);
            directories = optional + 96;
        } else if (magic == 0x20b) {
            imageBase = Read32(optional + 24) | static_cast<std::uint64_t>(Read32(optional + 28)) << 32;
            directoryCount = Read32(optional + 108);
            directories = optional + 112;
        } else {
            Fail("unknown optional header magic " + Hex(magic));
        }
        if (directoryCount <= kDelayImportDirectory) Fail("the image has no delay-import directory entry");
        checksumOffset = optional + 64;
        directoryOffset = directories + kDelayImportDirectory * 8;
        Need(directoryOffset, 8);
        const std::uint32_t table = optional + optionalSize;
        for (std::uint32_t i = 0; i < sectionCount; ++i) {
            const std::uint32_t at = table + i * 40;
            sections.push_back({Read32(at + 12), Read32(at + 8), Read32(at + 20), Read32(at + 16)});
        }
    }
};

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temporary = path + ".delayfix";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) Fail("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) Fail("cannot replace " + path);
}

struct MapContents {
    std::vector<std::uint64_t> descriptors;  // addresses of the descriptor symbols
    bool helperLinked = false;
};

// GNU ld lists a symbol as a line of two fields, "0x<address>  <name>".
MapContents ReadMap(const std::string& path)
{
    std::ifstream in(path);
    if (!in) Fail("cannot read the linker map " + path);
    MapContents map;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first, second, rest;
        fields >> first >> second;
        if (first == kHelperSection) map.helperLinked = true;
        if (second.empty() || (fields >> rest) || first.rfind("0x", 0) != 0) continue;
        const auto at = second.find(kDescriptorSymbol);
        if (at == std::string::npos || second.find_first_not_of('_') != at + 1) continue;
        map.descriptors.push_back(std::stoull(first, nullptr, 16));
    }
    std::sort(map.descriptors.begin(), map.descriptors.end());
    map.descriptors.erase(std::unique(map.descriptors.begin(), map.descriptors.end()), map.descriptors.end());
    return map;
}

std::string LibraryName(const Image& image, std::uint32_t rva)
{
    std::uint32_t offset = 0;
    if (!image.FileOffset(rva, 1, offset)) Fail("library name outside the image at RVA " + Hex(rva));
    std::string name;
    while (offset < image.bytes.size() && image.bytes[offset] != 0 && name.size() < 260)
        name.push_back(static_cast<char>(image.bytes[offset++]));
    if (offset >= image.bytes.size() || image.bytes[offset] != 0 || name.empty())
        Fail("library name at RVA " + Hex(rva) + " is not a terminated text");
    return name;
}

std::string ImportName(const Image& image, std::uint32_t entry)
{
    if (entry & 0x80000000u) return "#" + std::to_string(entry & 0xffff);
    return LibraryName(image, entry + 2);
}

// A descriptor as dlltool writes it: relative addresses, every table inside the image, and an
// address-table slot leading to a stub for every import. ld drops the stub of an import that the
// module reaches only through its __imp_ slot; such a slot holds 0 and calling through it jumps
// to address 0, so that is refused here.
std::string CheckDescriptor(const Image& image, std::uint32_t rva)
{
    std::uint32_t offset = 0;
    if (!image.FileOffset(rva, kDescriptorSize, offset))
        Fail("descriptor at RVA " + Hex(rva) + " is not in the image's data");
    if ((image.Read32(offset) & 1) == 0) Fail("descriptor at RVA " + Hex(rva) + " lacks relative addresses");
    for (int field = 2; field <= 4; ++field)
        if (!image.InImage(image.Read32(offset + 4 * field)))
            Fail("descriptor at RVA " + Hex(rva) + ": field " + std::to_string(field) + " points outside the image");
    const std::string library = LibraryName(image, image.Read32(offset + 4));
    const std::uint32_t addresses = image.Read32(offset + 12);
    const std::uint32_t names = image.Read32(offset + 16);
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t nameAt = 0, addressAt = 0;
        if (!image.FileOffset(names + 4 * index, 4, nameAt) || !image.FileOffset(addresses + 4 * index, 4, addressAt))
            Fail(library + ": import tables run outside the image");
        const std::uint32_t name = image.Read32(nameAt);
        if (name == 0) break;
        if (image.Read32(addressAt) == 0)
            Fail(library + ": import \"" + ImportName(image, name) +
                 "\" has no stub (only its __imp_ slot is referenced; take the function's address too)");
    }
    return library;
}

bool IsEmptyDescriptor(const Image& image, std::uint32_t rva)
{
    std::uint32_t offset = 0;
    if (!image.FileOffset(rva, kDescriptorSize, offset)) return false;
    for (std::uint32_t i = 0; i < kDescriptorSize; ++i)
        if (image.bytes[offset + i] != 0) return false;
    return true;
}

// The PE checksum: 16-bit one's-complement-style sum of the file's little-endian words, with the
// four bytes of the checksum field counted as 0. The field need not start at an even offset (the
// PE header may sit at an odd one), so it is masked byte by byte, not skipped as two words.
std::uint32_t Checksum(const Image& image)
{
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

int Run(const std::string& imagePath, const std::string& mapPath)
{
    Image image(ReadFile(imagePath));
    const MapContents map = ReadMap(mapPath);
    if (map.descriptors.empty()) Fail("the linker map lists no delay-load descriptors");
    if (!map.helperLinked)
        Fail("the project's delay-load helper is not linked in (link qv_delayload): the stubs would reach the "
             "toolchain's default helper");

    std::vector<std::uint32_t> rvas;
    std::string names;
    for (std::uint64_t address : map.descriptors) {
        if (address < image.imageBase || address - image.imageBase > 0xffffffffu)
            Fail("descriptor symbol at " + Hex(address) + " lies outside the image");
        const auto rva = static_cast<std::uint32_t>(address - image.imageBase);
        names += (names.empty() ? "" : ", ") + CheckDescriptor(image, rva);
        rvas.push_back(rva);
    }
    for (std::size_t i = 1; i < rvas.size(); ++i)
        if (rvas[i] != rvas[i - 1] + kDescriptorSize)
            Fail("the delay-load descriptors are not one array (gap after RVA " + Hex(rvas[i - 1]) + ")");
    const std::uint32_t terminator = rvas.back() + kDescriptorSize;
    if (!IsEmptyDescriptor(image, terminator))
        Fail("no empty descriptor ends the array at RVA " + Hex(terminator));

    const std::uint32_t size = static_cast<std::uint32_t>(rvas.size() + 1) * kDescriptorSize;
    image.Write32(image.directoryOffset, rvas.front());
    image.Write32(image.directoryOffset + 4, size);
    if (image.Read32(image.checksumOffset) != 0) image.Write32(image.checksumOffset, Checksum(image));
    WriteFile(imagePath, image.bytes);
    std::printf("%s: delay-import directory RVA %s, size %u (%s)\n", imagePath.c_str(), Hex(rvas.front()).c_str(),
                size, names.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <image> <linker map>\n", argv[0]);
        return 2;
    }
    try {
        return Run(argv[1], argv[2]);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], failure.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], e.what());
        return 1;
    }
}
