#pragma once
// The export table of an image as stored in its file: what GetProcAddress could find in the
// library once it is loaded, read without loading it. Nothing is read past the bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "delayload/pefix/PeImage.h"

namespace pefix {

class ExportTable {
public:
    // Reads data directory entry 0; an image without one exports nothing. Fails (pefix::Failure)
    // when the table or one of its names lies outside the image's data.
    explicit ExportTable(const Image& image);

    // An import as a delay-import name table gives it: a name, or "#<ordinal>".
    [[nodiscard]] bool Exports(const std::string& import) const;
    [[nodiscard]] std::size_t NamedCount() const { return names.size(); }

private:
    bool HasOrdinal(std::uint32_t ordinal) const;

    std::uint32_t ordinalBase = 0;
    std::vector<std::uint32_t> functions;  // by ordinal - base: the function's RVA, 0 for a gap
    std::vector<std::string> names;        // names whose ordinal leads to a function
};

}  // namespace pefix
