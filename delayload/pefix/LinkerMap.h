#pragma once
// The linker map reader of the post-link tool: what it needs from the map GNU ld writes for a
// link. Any text gives a result or a standard exception; nothing is read past the text.

#include <cstdint>
#include <istream>
#include <vector>

namespace pefix {

struct MapContents {
    std::vector<std::uint64_t> descriptors;  // addresses of the descriptor symbols, ascending, distinct
    bool helperLinked = false;               // the project's delay-load helper object was linked
};

// Symbols "__DELAY_IMPORT_DESCRIPTOR_<library>" (any number of leading underscores but one at
// least) listed as "0x<address>  <name>" lines, and the helper's input section. An address that
// does not fit 64 bits throws std::out_of_range.
[[nodiscard]] MapContents ReadMap(std::istream& in);

}  // namespace pefix
