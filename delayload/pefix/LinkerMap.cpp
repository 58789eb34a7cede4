#include "delayload/pefix/LinkerMap.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace pefix {
namespace {

constexpr char kDescriptorSymbol[] = "_DELAY_IMPORT_DESCRIPTOR_";
// The input section of the project's own delay-load helper object (its array terminator).
constexpr char kHelperSection[] = ".text$2~";

}  // namespace

// GNU ld lists a symbol as a line of two fields, "0x<address>  <name>".
MapContents ReadMap(std::istream& in) {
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

}  // namespace pefix
