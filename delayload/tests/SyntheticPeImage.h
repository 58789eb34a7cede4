#pragma once
// A small PE image made in memory, with the delay-load descriptors dlltool -y would give it, and
// the lines of a linker map that name them: for the tests of the post-link tool's readers and for
// the seed corpus of their fuzz target. Portable.
//
// Layout: MZ header, PE header at `peOffset`, one section of 0x400 raw bytes at RVA 0x1000 / file
// offset 0x400 holding the descriptor array (from RVA 0x1000), its empty terminator, then per
// library its name, hint/name entries, name table and address table.
#include <cstdint>
#include <string>
#include <vector>

namespace pefix_tests {

struct SyntheticLibrary {
    std::string name;
    std::vector<std::string> imports;
    bool stubs = true;  // address-table slots lead to a stub; false: they hold 0
};

struct SyntheticOptions {
    std::uint32_t peOffset = 0x80;
    bool pe32plus = false;
    std::uint32_t checksum = 0;  // the checksum field as the linker left it
    bool helperLinked = true;    // the map lists the project's delay-load helper section
};

struct SyntheticImage {
    std::vector<std::uint8_t> bytes;
    std::string map;
    std::uint64_t imageBase = 0;
    std::uint32_t checksumOffset = 0;
    std::uint32_t directoryOffset = 0;
    std::vector<std::uint32_t> descriptorRvas;
};

constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kSectionFileOffset = 0x400;
constexpr std::uint32_t kSectionSize = 0x400;

inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline std::string HexAddress(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int shift = 60; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
    return "0x" + text;
}

inline SyntheticImage BuildImage(const std::vector<SyntheticLibrary>& libraries, const SyntheticOptions& options = {}) {
    SyntheticImage image;
    image.bytes.assign(kSectionFileOffset + kSectionSize, 0);
    auto& b = image.bytes;
    b[0] = 'M';
    b[1] = 'Z';
    const std::uint32_t pe = options.peOffset;
    Put32(b, 0x3c, pe);
    Put32(b, pe, 0x00004550);
    const std::uint32_t fileHeader = pe + 4;
    Put16(b, fileHeader, options.pe32plus ? 0x8664 : 0x14c);
    Put16(b, fileHeader + 2, 1);  // one section
    const std::uint32_t optionalSize = options.pe32plus ? 240 : 224;
    Put16(b, fileHeader + 16, optionalSize);
    const std::uint32_t optional = fileHeader + 20;
    image.imageBase = options.pe32plus ? 0x180000000ull : 0x10000000u;
    std::uint32_t directories;
    if (options.pe32plus) {
        Put16(b, optional, 0x20b);
        Put32(b, optional + 24, static_cast<std::uint32_t>(image.imageBase));
        Put32(b, optional + 28, static_cast<std::uint32_t>(image.imageBase >> 32));
        Put32(b, optional + 108, 16);
        directories = optional + 112;
    } else {
        Put16(b, optional, 0x10b);
        Put32(b, optional + 28, static_cast<std::uint32_t>(image.imageBase));
        Put32(b, optional + 92, 16);
        directories = optional + 96;
    }
    image.checksumOffset = optional + 64;
    Put32(b, image.checksumOffset, options.checksum);
    image.directoryOffset = directories + 13 * 8;
    const std::uint32_t section = optional + optionalSize;
    b[section] = '.';
    b[section + 1] = 'd';
    Put32(b, section + 8, kSectionSize);         // virtual size
    Put32(b, section + 12, kSectionRva);         // virtual address
    Put32(b, section + 16, kSectionSize);        // raw size
    Put32(b, section + 20, kSectionFileOffset);  // raw offset

    // Descriptors, their terminator, then each library's tables.
    std::uint32_t next = kSectionRva + static_cast<std::uint32_t>(libraries.size() + 1) * 32;
    auto file = [](std::uint32_t rva) { return rva - kSectionRva + kSectionFileOffset; };
    auto text = [&](const std::string& s) {
        const std::uint32_t at = next;
        for (std::size_t i = 0; i < s.size(); ++i) b[file(at) + i] = static_cast<std::uint8_t>(s[i]);
        next += static_cast<std::uint32_t>(s.size() + 1 + 3) & ~3u;
        return at;
    };
    for (std::size_t index = 0; index < libraries.size(); ++index) {
        const SyntheticLibrary& library = libraries[index];
        const std::uint32_t descriptor = kSectionRva + static_cast<std::uint32_t>(index) * 32;
        image.descriptorRvas.push_back(descriptor);
        const std::uint32_t name = text(library.name);
        const std::uint32_t handle = next;
        next += 4;
        // Hint/name entries: two hint bytes, then the name.
        std::vector<std::uint32_t> hintNames;
        for (const std::string& import : library.imports) {
            const std::uint32_t at = next;
            for (std::size_t i = 0; i < import.size(); ++i) b[file(at) + 2 + i] = static_cast<std::uint8_t>(import[i]);
            next += static_cast<std::uint32_t>(2 + import.size() + 1 + 3) & ~3u;
            hintNames.push_back(at);
        }
        const std::uint32_t names = next;
        next += static_cast<std::uint32_t>(hintNames.size() + 1) * 4;
        const std::uint32_t addresses = next;
        next += static_cast<std::uint32_t>(hintNames.size() + 1) * 4;
        for (std::size_t i = 0; i < hintNames.size(); ++i) {
            Put32(b, file(names) + 4 * i, hintNames[i]);
            const std::uint32_t stub =
                static_cast<std::uint32_t>(image.imageBase) + 0x3000 + 16 * static_cast<std::uint32_t>(i);
            Put32(b, file(addresses) + 4 * i, library.stubs ? stub : 0);
        }
        const std::uint32_t d = file(descriptor);
        Put32(b, d, 1);  // relative addresses
        Put32(b, d + 4, name);
        Put32(b, d + 8, handle);
        Put32(b, d + 12, addresses);
        Put32(b, d + 16, names);
    }

    if (options.helperLinked)
        image.map +=
            " .text$2~       " + HexAddress(image.imageBase + 0x3800) + "       0x20 DelayLoadHelper.cpp.obj\n";
    for (std::size_t index = 0; index < libraries.size(); ++index) {
        std::string symbol = libraries[index].name;
        for (char& c : symbol)
            if (c == '.') c = '_';
        image.map += "                " + HexAddress(image.imageBase + image.descriptorRvas[index]) +
                     "                __DELAY_IMPORT_DESCRIPTOR_" + symbol + "\n";
    }
    return image;
}

}  // namespace pefix_tests
