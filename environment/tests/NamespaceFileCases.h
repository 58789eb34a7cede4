#pragma once
// What the bytes of a namespace file hold: one table for the decoding on its own and for the
// resolver reading a real file. Portable: no Windows header.
#include <string>
#include <vector>

namespace testfiles {

// UTF-16LE bytes of units, with the byte-order mark in front when bom is true.
inline std::string Utf16(const std::wstring& units, bool bom = true) {
    std::string bytes = bom ? std::string("\xFF\xFE") : std::string();
    for (wchar_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

struct NamespaceFileCase {
    const char* label;
    std::string bytes;
    std::wstring expected;
};

inline std::vector<NamespaceFileCase> NamespaceFileCases() {
    using namespace std::string_literals;
    const std::wstring longest(255, L'n');
    return {
        {"with mark", Utf16(L"abc"), L"abc"},
        {"without mark", Utf16(L"abc", false), L""},
        {"utf-8 text", "abc", L""},
        {"utf-8 with its own mark",
         "\xEF\xBB\xBF"
         "abc",
         L""},
        {"big-endian mark", "\xFE\xFF\0a"s, L""},
        {"only the first mark byte",
         "\xFF\x00"
         "a\0"s,
         L""},
        {"line end kept", Utf16(L"abc\r\n"), L"abc\r\n"},
        {"spaces and NULs kept", Utf16(L" a\0b "s), L" a\0b "s},
        {"units above 0xFF, low byte first", "\xFF\xFE\xE9\x00\x2C\x4E\x3D\xD8\x00\xDE"s,
         L"\u00E9\u4E2C"s + static_cast<wchar_t>(0xD83D) + static_cast<wchar_t>(0xDE00)},
        {"a second mark is a unit", Utf16(L"\uFEFFa"), L"\uFEFFa"},
        {"odd trailing byte ignored", Utf16(L"abc") + "x", L"abc"},
        {"mark and one byte",
         "\xFF\xFE"
         "a",
         L""},
        {"mark only", "\xFF\xFE", L""},
        {"one byte", "\xFF", L""},
        {"empty file", "", L""},
        {"exactly 512 bytes", Utf16(longest), longest},
        {"511 bytes: the odd one dropped", Utf16(longest).substr(0, 511), longest.substr(0, 254)},
        {"longer than 512 bytes: first 255 units", Utf16(longest + L"tail"), longest},
        {"dots are the caller's to judge", Utf16(L"a.b"), L"a.b"},
    };
}

}  // namespace testfiles
