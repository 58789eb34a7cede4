#pragma once
// Deeply nested JSON texts for the parser's tests.
#include <string>

namespace settings_tests {

// "[[...]]", `levels` arrays deep.
inline std::string nestedArrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// {"a":{"a":...leaf...}}, `levels` objects deep.
inline std::string nestedObjects(int levels, const std::string& leaf = "1") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"a\":";
    return text + leaf + std::string(levels, '}');
}

}  // namespace settings_tests
