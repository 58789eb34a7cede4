#pragma once
// A small library image made in memory: the synthetic image of SyntheticPeImage.h marked as a DLL,
// with a second section that holds an export table. For the tests of the library examination and
// the seed corpus of the readers' fuzz target. Portable.
//
// The export section lies at RVA 0x2000 / file offset 0x800: the export directory, the function,
// name and ordinal tables, the library's name, then the function names.
#include <cstdint>
#include <string>
#include <vector>

#include "delayload/tests/SyntheticPeImage.h"

namespace pefix_tests {

constexpr std::uint32_t kExportSectionRva = 0x2000;
constexpr std::uint32_t kExportSectionFileOffset = 0x800;
constexpr std::uint32_t kFirstOrdinal = 1;

struct SyntheticExports {
    std::string library = "kiv2_api32.dll";
    std::vector<std::string> names;  // exported by name, ordinals kFirstOrdinal on, in this order
    std::uint32_t unnamed = 0;       // functions after them exported by ordinal only
    bool dll = true;                 // the file header's DLL mark
};

struct SyntheticLibraryImage {
    SyntheticImage image;
    std::uint32_t exportDirectoryOffset = 0;  // file offset of the 40-byte export directory
};

inline SyntheticLibraryImage BuildLibraryImage(const SyntheticExports& exports, const SyntheticOptions& options = {},
                                               const std::vector<SyntheticLibrary>& delayImports = {}) {
    SyntheticLibraryImage library;
    library.image = BuildImage(delayImports, options);
    auto& b = library.image.bytes;
    const std::uint32_t pe = options.peOffset;
    const std::uint32_t fileHeader = pe + 4;
    Put16(b, fileHeader + 2, 2);  // two sections
    Put16(b, fileHeader + 18, 0x0102 | (exports.dll ? 0x2000 : 0));
    const std::uint32_t optional = fileHeader + 20;
    const std::uint32_t optionalSize = options.pe32plus ? 240 : 224;
    const std::uint32_t directories = optional + (options.pe32plus ? 112 : 96);

    const auto functionCount = static_cast<std::uint32_t>(exports.names.size()) + exports.unnamed;
    const auto nameCount = static_cast<std::uint32_t>(exports.names.size());
    std::vector<std::uint8_t> section(40 + 4 * functionCount + 4 * nameCount + 2 * nameCount);
    auto text = [&section](const std::string& s) {
        const auto at = static_cast<std::uint32_t>(section.size());
        section.insert(section.end(), s.begin(), s.end());
        section.push_back(0);
        return kExportSectionRva + at;
    };
    const std::uint32_t functions = 40, names = functions + 4 * functionCount, ordinals = names + 4 * nameCount;
    Put32(section, 12, text(exports.library));
    Put32(section, 16, kFirstOrdinal);
    Put32(section, 20, functionCount);
    Put32(section, 24, nameCount);
    Put32(section, 28, kExportSectionRva + functions);
    Put32(section, 32, kExportSectionRva + names);
    Put32(section, 36, kExportSectionRva + ordinals);
    for (std::uint32_t i = 0; i < functionCount; ++i) Put32(section, functions + 4 * i, kSectionRva + 16 * i);
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        Put32(section, names + 4 * i, text(exports.names[i]));
        Put16(section, ordinals + 2 * i, i);
    }
    const auto size = static_cast<std::uint32_t>(section.size());
    section.resize((size + 0x1ff) & ~0x1ffu);
    b.resize(kExportSectionFileOffset, 0);
    b.insert(b.end(), section.begin(), section.end());

    const std::uint32_t header = optional + optionalSize + 40;
    b[header] = '.';
    b[header + 1] = 'e';
    Put32(b, header + 8, size);                                         // virtual size
    Put32(b, header + 12, kExportSectionRva);                           // virtual address
    Put32(b, header + 16, static_cast<std::uint32_t>(section.size()));  // raw size
    Put32(b, header + 20, kExportSectionFileOffset);                    // raw offset
    Put32(b, directories, kExportSectionRva);
    Put32(b, directories + 4, size);
    library.exportDirectoryOffset = kExportSectionFileOffset;
    return library;
}

}  // namespace pefix_tests
