#pragma once
// Ill-formed UTF-8 and what a log line shows of it: one U+FFFD for each ill-formed sequence, the
// rule of the text functions (LogTextTest.cpp) and so of a message's text arguments
// (LoggerMessageTextTest.cpp). Portable.
#include <string>
#include <vector>

namespace logging_tests {

struct Utf8Case {
    std::string text;
    std::string shown;
};

inline const std::vector<Utf8Case>& IllFormedUtf8Cases() {
    static const std::string r = "\xEF\xBF\xBD";
    static const std::vector<Utf8Case> cases = {
        {"\xFF", r},
        {"a\x80z", "a" + r + "z"},
        {"\xC3", r},             // cut off by the end
        {"\xC3z", r + "z"},      // cut off by a byte that is read again
        {"\xE2\x82z", r + "z"},  // one replacement for both bytes of the start
        {"\xF0\x9F\x98!", r + "!"},
        {"\xC0\xAF", r + r},                  // overlong: C0 never begins a sequence
        {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF5\x80", r + r},
        {"\xC3\xBC\xFE\xC3\xBC", "\xC3\xBC" + r + "\xC3\xBC"},
        {"\xEF\xBF\xBD", r},  // U+FFFD itself is well-formed
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    return cases;
}

}  // namespace logging_tests
