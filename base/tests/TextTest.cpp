// Each conversion's rule for input that does not convert, one table per direction: strict
// functions give nothing, the replacing one puts U+FFFD in place of each bad sequence, the
// UTF-16 to narrow direction lets the system substitute.
#include "base/Text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The tables hold plain pointers to functions that take the text alone, so a small wrapper fixes
// the code page.
std::wstring FromCodePage932(std::string_view text) { return qv::base::MultiByteToUtf16(text, 932); }
std::wstring FromCodePage1252(std::string_view text) { return qv::base::MultiByteToUtf16(text, 1252); }

struct ToUtf16Case {
    const char* label;
    std::wstring (*convert)(std::string_view);
    // A std::string carries its length, which the rows with a NUL need: "a\0b"s holds three bytes,
    // while the same literal without the suffix would arrive as "a".
    std::string input;
    std::wstring expected;
};

TEST(TextToUtf16, EachFunctionKeepsItsRuleForInvalidInput) {
    using namespace qv::base;
    // A hex escape takes every hex digit that follows it, so the row with a bad byte inside splits
    // its literal: "\xFFb" in one piece would read b as a third digit. The surrogate row in the
    // other table is split for the same reason.
    const ToUtf16Case cases[] = {
        // Strict UTF-8: the whole text or nothing.
        {"strict: empty", Utf8ToUtf16, "", L""},
        {"strict: ascii", Utf8ToUtf16, "abc", L"abc"},
        {"strict: embedded NUL kept", Utf8ToUtf16, "a\0b"s, L"a\0b"s},
        {"strict: two-byte", Utf8ToUtf16, "\xC3\xA9", L"\u00E9"},
        {"strict: four-byte to a pair", Utf8ToUtf16, "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"strict: lone continuation byte", Utf8ToUtf16, "\x80", L""},
        {"strict: invalid byte after valid text", Utf8ToUtf16, "abc\xFF", L""},
        {"strict: truncated sequence at end", Utf8ToUtf16, "abc\xC3", L""},
        {"strict: overlong slash", Utf8ToUtf16, "\xC0\xAF", L""},
        {"strict: encoded surrogate", Utf8ToUtf16, "\xED\xA0\x80", L""},
        // Replacing UTF-8: the bad byte becomes U+FFFD, the rest converts.
        {"replacing: valid text as strict", Utf8ToUtf16Replacing, "a\xC3\xA9", L"a\u00E9"},
        {"replacing: embedded NUL kept", Utf8ToUtf16Replacing, "a\0b"s, L"a\0b"s},
        {"replacing: lone continuation byte", Utf8ToUtf16Replacing, "\x80", L"\uFFFD"},
        {"replacing: invalid byte inside", Utf8ToUtf16Replacing,
         "a\xFF"
         "b",
         L"a\uFFFDb"},
        {"replacing: truncated sequence at end", Utf8ToUtf16Replacing, "abc\xC3", L"abc\uFFFD"},
        // A named code page, strict as well.
        {"code page 1252: euro sign", FromCodePage1252, "\x80", L"\u20AC"},
        {"code page 932: lead byte without trail", FromCodePage932, "ab\x81", L""},
        // ANSI: plain ASCII and NULs come through in every ANSI code page.
        {"ansi: ascii", AnsiToUtf16, "kpapi32.dll", L"kpapi32.dll"},
        {"ansi: embedded NUL kept", AnsiToUtf16, "a\0b"s, L"a\0b"s},
        {"ansi: empty", AnsiToUtf16, "", L""},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
    // which row it was.
    for (const ToUtf16Case& c : cases) EXPECT_EQ(c.convert(c.input), c.expected) << c.label;
}

std::string ToCodePage1252(std::wstring_view text) { return qv::base::Utf16ToMultiByte(text, 1252); }

struct FromUtf16Case {
    const char* label;
    std::string (*convert)(std::wstring_view);
    std::wstring input;
    std::string expected;
};

TEST(TextFromUtf16, TheSystemSubstitutesWhatDoesNotConvert) {
    using namespace qv::base;
    // An unpaired surrogate has no UTF-8 form, so it comes out as the three bytes EF BF BD, which
    // are U+FFFD. Code page 1252 has no such character and gives a question mark instead. Neither
    // case empties the result, unlike the strict functions of the other direction.
    const FromUtf16Case cases[] = {
        {"utf-8: empty", Utf16ToUtf8, L"", ""},
        {"utf-8: two-byte", Utf16ToUtf8, L"\u00E9", "\xC3\xA9"},
        {"utf-8: pair to four bytes", Utf16ToUtf8, L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"utf-8: embedded NUL kept", Utf16ToUtf8, L"x\0y"s, "x\0y"s},
        {"utf-8: unpaired high surrogate", Utf16ToUtf8, L"a\xD800"s, "a\xEF\xBF\xBD"},
        {"utf-8: unpaired low surrogate", Utf16ToUtf8,
         L"\xDC00"
         L"b"s,
         "\xEF\xBF\xBD"
         "b"},
        {"1252: representable", ToCodePage1252, L"\u00E9\u20AC", "\xE9\x80"},
        {"1252: not representable", ToCodePage1252, L"\u4E2D", "?"},
    };
    for (const FromUtf16Case& c : cases) EXPECT_EQ(c.convert(c.input), c.expected) << c.label;
}

TEST(TextLists, KeepLengthAndOrderAndEmptyTheElementThatFails) {
    using qv::base::Utf16ListToUtf8;
    using qv::base::Utf8ListToUtf16;
    // The bad byte at index 1 empties that element alone: four inputs still give four results, so
    // indexes keep matching. The last element is empty because its input was, and the result does
    // not tell the two apart.
    EXPECT_EQ(Utf8ListToUtf16({"a", "\xFF", "\xC3\xA9", ""}), (std::vector<std::wstring>{L"a", L"", L"\u00E9", L""}));
    EXPECT_EQ(Utf16ListToUtf8({L"\u00E9", L"", L"z"}), (std::vector<std::string>{"\xC3\xA9", "", "z"}));
    EXPECT_TRUE(Utf8ListToUtf16({}).empty());
    EXPECT_TRUE(Utf16ListToUtf8({}).empty());
}

// Environment variables belong to the whole process, so they are set before each test and removed
// after it, lest one test see what another left.
class ExpandEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SetEnvironmentVariableW(L"QV_BASE_SHORT", L"s"));
        // The member is declared further down but is built with the fixture object, before SetUp
        // runs.
        ASSERT_TRUE(SetEnvironmentVariableW(L"QV_BASE_LONG", longValue.c_str()));
        // A null value deletes the variable, so the rows for an undefined name hold even if the
        // process inherited one.
        SetEnvironmentVariableW(L"QV_BASE_UNDEFINED", nullptr);
    }
    void TearDown() override {
        // TearDown runs even when an ASSERT in SetUp has failed, so a half-made setup is removed
        // too.
        SetEnvironmentVariableW(L"QV_BASE_SHORT", nullptr);
        SetEnvironmentVariableW(L"QV_BASE_LONG", nullptr);
    }
    // Far longer than any first guess of a buffer size.
    const std::wstring longValue = std::wstring(20000, L'v');
};

TEST_F(ExpandEnvironmentTest, ExpandsDefinedReferencesAndLeavesTheRestAsWritten) {
    // The table is local to the test because a row needs the fixture's long value: with its two
    // brackets that row expects 20002 units. In the NUL row the suffix keeps the second reference
    // in the input, so a result of one "s" shows that reading stopped at the NUL.
    const struct {
        const char* label;
        std::wstring input;
        std::wstring expected;
    } cases[] = {
        {"empty", L"", L""},
        {"no reference", L"C:\\dir", L"C:\\dir"},
        {"defined", L"<%QV_BASE_SHORT%>", L"<s>"},
        {"undefined stays as written", L"%QV_BASE_UNDEFINED%\\y", L"%QV_BASE_UNDEFINED%\\y"},
        {"defined beside undefined", L"%QV_BASE_SHORT%%QV_BASE_UNDEFINED%", L"s%QV_BASE_UNDEFINED%"},
        {"lone percent sign", L"100%", L"100%"},
        {"longer than the first buffer", L"<%QV_BASE_LONG%>", L"<" + longValue + L">"},
        {"text after a NUL is not read", L"%QV_BASE_SHORT%\0%QV_BASE_SHORT%"s, L"s"},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::base::ExpandEnvironment(c.input), c.expected) << c.label;
}

}  // namespace
