#pragma once
// What the post-link tool does to an image in memory: find the delay-load descriptors that the
// linker map names, check them against the image, point the delay-import directory entry at their
// array and refresh the checksum. No file is touched here.

#include <cstdint>
#include <string>

#include "delayload/pefix/DelayImports.h"
#include "delayload/pefix/LinkerMap.h"
#include "delayload/pefix/PeImage.h"

namespace pefix {

struct DelayImportDirectory {
    std::uint32_t rva = 0;   // of the first descriptor
    std::uint32_t size = 0;  // of the array, its empty terminator included
    std::string libraries;   // "kiv2_api32.dll, kpapi32.dll": for the tool's report
};

// Sets data directory entry 13 of `image` to the descriptor array of `map`, and the checksum when
// the image carries one. Fails (pefix::Failure) when the map lists no descriptor, the project's
// helper is not linked, a descriptor does not check out or the descriptors do not form one array
// that an empty descriptor ends. Applying it again to its result changes nothing.
DelayImportDirectory FixDelayImportDirectory(Image& image, const MapContents& map);

// The PE checksum of the image's bytes, its checksum field counted as zeros.
[[nodiscard]] std::uint32_t Checksum(const Image& image);

}  // namespace pefix
