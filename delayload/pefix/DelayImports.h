#pragma once
// The delay-load descriptors of an image as stored in its file: each library's name and the
// functions imported from it. The post-link tool checks them; the installation check reads the
// plug-in's through its delay-import directory. Nothing is read past the bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "delayload/pefix/PeImage.h"

namespace pefix {

constexpr std::uint32_t kDescriptorSize = 32;

struct DelayImport {
    std::string name;        // as the name table holds it; "#<ordinal>" for an import by ordinal
    std::uint32_t slot = 0;  // its address-table slot as linked: the stub's address, 0 when there is none
};

struct DelayImportLibrary {
    std::string library;  // the file name the descriptor names
    std::vector<DelayImport> imports;
};

// The descriptor at `rva`. Fails (pefix::Failure) when it is not in the image's data, lacks
// relative addresses, a table lies outside the image or a name is not a terminated text.
[[nodiscard]] DelayImportLibrary ReadDelayDescriptor(const Image& image, std::uint32_t rva);

// Whether 32 zero bytes, the end of a descriptor array, lie at `rva`.
[[nodiscard]] bool IsEmptyDescriptor(const Image& image, std::uint32_t rva);

// The descriptors that data directory entry 13 lists, up to the empty one. Fails when the entry
// is missing or empty, or the array has no end inside the entry's size.
[[nodiscard]] std::vector<DelayImportLibrary> ReadDelayImports(const Image& image);

}  // namespace pefix
