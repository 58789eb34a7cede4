// The decoding of a namespace file's bytes, without a file. Portable: built for Windows and by
// the native check build.
#include "environment/NamespaceFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// UTF-16LE bytes of units, with the byte-order mark in front when bom is true.
std::string Utf16(const std::wstring& units, bool bom = true)
{
    std::string bytes = bom ? std::string("\xFF\xFE") : std::string();
    for (wchar_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

// The bytes in an allocation of exactly their size, so that a read past them is seen.
std::wstring Decode(const std::string& bytes)
{
    const std::vector<unsigned char> exact(bytes.begin(), bytes.end());
    return DecodeNamespaceFile(exact.data(), exact.size());
}

struct DecodeCase {
    const char* label;
    std::string bytes;
    std::wstring expected;
};

TEST(DecodeNamespaceFile, TakesTheUtf16UnitsAfterTheByteOrderMark)
{
    const std::wstring longest(255, L'n');
    const DecodeCase cases[] = {
        {"with mark", Utf16(L"abc"), L"abc"},
        {"without mark", Utf16(L"abc", false), L""},
        {"utf-8 text", "abc", L""},
        {"utf-8 with its own mark", "\xEF\xBB\xBF" "abc", L""},
        {"big-endian mark", "\xFE\xFF\0a"s, L""},
        {"only the first mark byte", "\xFF\x00" "a\0"s, L""},
        {"line end kept", Utf16(L"abc\r\n"), L"abc\r\n"},
        {"spaces and NULs kept", Utf16(L" a\0b "s), L" a\0b "s},
        {"units above 0xFF, low byte first", "\xFF\xFE\xE9\x00\x2C\x4E\x3D\xD8\x00\xDE"s,
         L"\u00E9\u4E2C"s + static_cast<wchar_t>(0xD83D) + static_cast<wchar_t>(0xDE00)},
        {"a second mark is a unit", Utf16(L"\uFEFFa"), L"\uFEFFa"},
        {"odd trailing byte ignored", Utf16(L"abc") + "x", L"abc"},
        {"mark and one byte", "\xFF\xFE" "a", L""},
        {"mark only", "\xFF\xFE", L""},
        {"one byte", "\xFF", L""},
        {"exactly 512 bytes", Utf16(longest), longest},
        {"511 bytes: the odd one dropped", Utf16(longest).substr(0, 511), longest.substr(0, 254)},
        {"longer than 512 bytes: first 255 units", Utf16(longest + L"tail"), longest},
        {"dots are the caller's to judge", Utf16(L"a.b"), L"a.b"},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(Decode(c.bytes), c.expected) << c.label;
}

TEST(DecodeNamespaceFile, NoBytesHoldNoNamespace)
{
    EXPECT_EQ(DecodeNamespaceFile(nullptr, 0), L"");
    const unsigned char mark[] = {0xFF, 0xFE, 'a', 0};
    EXPECT_EQ(DecodeNamespaceFile(mark, 0), L"");
    EXPECT_EQ(DecodeNamespaceFile(mark, 2), L"");
    EXPECT_EQ(DecodeNamespaceFile(mark, 4), L"a");
}

}  // namespace
