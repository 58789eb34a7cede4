// The text functions of a log line on their own: argument text into UTF-8, control characters
// as escapes. Portable: built for Windows (16-bit wchar_t) and by the native check build, where
// wchar_t has 32 bits and wide text is UTF-32.
#include <gtest/gtest.h>

#include <string>

#include "logging/LogText.h"
#include "logging/tests/IllFormedUtf8Cases.h"

using namespace QvZrbLogging;

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

std::string Utf8(const std::string& text, ControlCharacters controls) {
    std::string out;
    AppendUtf8Text(out, text.data(), text.size(), controls);
    return out;
}

std::string Wide(const std::wstring& text, ControlCharacters controls = ControlCharacters::Escape) {
    std::string out;
    AppendWideText(out, text.data(), text.size(), controls);
    return out;
}

TEST(LogText, ControlCharactersAreEscapedOrKept) {
    struct Case {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0end", 7), "nul\\u0000end"},
        {"\x1b[31m", "\\u001b[31m"},
        {"del\x7f", "del\\u007f"},
        {"next line \xC2\x85 here", "next line \\u0085 here"},  // U+0085, a C1 control
        {"\xC2\xA0 stays", "\xC2\xA0 stays"},                   // U+00A0 is not a control
        {"back\\slash", "back\\slash"},
        {"b\xC3\xBC"
         "cher",
         "b\xC3\xBC"
         "cher"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(c.text, ControlCharacters::Escape), c.escaped) << c.text;
        EXPECT_EQ(Utf8(c.text, ControlCharacters::Keep), c.text) << c.text;
    }
}

TEST(LogText, EachIllFormedSequenceBecomesOneReplacement) {
    for (const logging_tests::Utf8Case& c : logging_tests::IllFormedUtf8Cases()) {
        EXPECT_EQ(Utf8(c.text, ControlCharacters::Keep), c.shown) << c.text;
    }
}

TEST(LogText, WideTextIsItsUtf8) {
    const std::string r = kReplacement;
    EXPECT_EQ(Wide(L"b\u00FCcher\r\n"), "b\xC3\xBC"
                                        "cher\\r\\n");
    std::u16string pair = {0xD83D, 0xDE00};
    std::string out;
    AppendUtf16Text(out, pair.data(), pair.size(), ControlCharacters::Escape);
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
    std::u16string lone = {u'a', 0xD800, u'b', 0xDC00};
    out.clear();
    AppendUtf16Text(out, lone.data(), lone.size(), ControlCharacters::Escape);
    EXPECT_EQ(out, "a" + r + "b" + r);
    if (sizeof(wchar_t) == 4) {
        // UTF-32: one unit per character; a surrogate or a value above U+10FFFF is no character.
        const std::wstring units = {static_cast<wchar_t>(0x1F600), static_cast<wchar_t>(0xD800),
                                    static_cast<wchar_t>(0x110000), L'z'};
        EXPECT_EQ(Wide(units), "\xF0\x9F\x98\x80" + r + r + "z");
    } else {
        const std::wstring units = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), L'z'};
        EXPECT_EQ(Wide(units), "\xF0\x9F\x98\x80z");
    }
}

TEST(LogText, CountsOfWellFormedText) {
    const std::string text = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(CountCodePoints(text), 4u);
    EXPECT_EQ(CountUtf16Units(text), 5u);
    EXPECT_EQ(CountCodePoints(text, 1), 3u);
    EXPECT_EQ(CountUtf16Units(text, 3), 3u);
}

}  // namespace
