/*
 * Checks the text helpers with fixed input and expected output: UTF-8 and code page conversion,
 * splitting and joining multi-strings, expansion of environment variables, comparison and
 * replacement. The conversions report no error code, so bad input shows only as an empty result.
 * The tests share no data and can run in any order. Text with embedded NULs is written with the s
 * suffix, since a plain literal passed as a string would end at its first NUL.
 */
#include "registry/TextConversions.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct Utf8Case {
    const char* label;
    std::string input;
    std::wstring expected;
};

TEST(Utf8ToWide, ConvertsValidAndRejectsInvalidInputWhole)
{
    const Utf8Case cases[] = {
        {"empty", "", L""},
        {"ascii", "abc", L"abc"},
        {"embedded NUL kept", "a\0b"s, L"a\0b"s},
        {"two-byte e acute", "\xC3\xA9", L"\u00E9"},
        {"four-byte", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"lone continuation byte", "\x80", L""},
        {"invalid byte after valid text", "abc\xFF", L""},
        {"truncated sequence at end", "abc\xC3", L""},
        {"overlong slash", "\xC0\xAF", L""},
        {"encoded surrogate", "\xED\xA0\x80", L""},
    };
    for (const Utf8Case& c : cases) {
        // An empty result has two meanings here: the input was empty, or some byte in it was
        // invalid. "abc\xFF" gives L"", not L"abc", so a caller that must tell the two apart has
        // to look at the input.
        const std::wstring result = Utf8ToWide(c.input);
        EXPECT_EQ(result, c.expected) << c.label;
    }
}

TEST(WideToUtf8, ConvertsUnitsIncludingNul)
{
    EXPECT_EQ(WideToUtf8(L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(WideToUtf8(L"x\0y"s), "x\0y"s);
    EXPECT_EQ(WideToUtf8(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    // A lone surrogate cannot be represented; the system substitutes, the result is not empty.
    EXPECT_FALSE(WideToUtf8(L"a\xD800"s).empty());
}

TEST(CodePageConversions, UseTheGivenCodePage)
{
    // The same single byte 0x80 is refused as UTF-8 above; in code page 1252 it is the euro sign,
    // so this passes only if the page argument is used.
    EXPECT_EQ(MultiByteToWide("\x80", 1252), L"\u20AC");
    EXPECT_EQ(WideToMultiByte(L"\u00E9", 1252), "\xE9");
    EXPECT_EQ(WideToMultiByte(L"\u20AC", 1252), "\x80");
    // Not representable in code page 1252: the system substitutes a default character.
    EXPECT_EQ(WideToMultiByte(L"\u4E2D", 1252), "?");
    // CP_ACP is whatever ANSI code page the machine has, so plain ASCII keeps the result the same
    // everywhere.
    EXPECT_EQ(MultiByteToWide("abc", CP_ACP), L"abc");
    // Invalid in UTF-8 and in a strict code page alike: no partial result.
    EXPECT_EQ(MultiByteToWide("ab\x81", 932), L"");
}

TEST(ListConversions, KeepLengthAndOrderAndEmptyTheFailingElement)
{
    // The invalid "\xFF" and the truly empty last element both become L"". Four inputs give four
    // outputs, so an index in one list still fits the other.
    const std::vector<std::wstring> wide = Utf8ListToWide({"a", "\xFF", "\xC3\xA9", ""});
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"a", L"", L"\u00E9", L""}));
    const std::vector<std::string> narrow = WideListToUtf8({L"\u00E9", L"", L"z"});
    EXPECT_EQ(narrow, (std::vector<std::string>{"\xC3\xA9", "", "z"}));
    EXPECT_TRUE(Utf8ListToWide({}).empty());
}

struct SplitCase {
    const char* label;
    std::wstring units;
    std::vector<std::wstring> expected;
};

TEST(SplitMultiString, FollowsTheMultiStringLayout)
{
    // Each item ends at a NUL and an empty item ends the list. In "a\0bc" the units b and c have
    // no NUL after them within the count, so only "a" comes back.
    const SplitCase cases[] = {
        {"two items", L"a\0bc\0\0"s, {L"a", L"bc"}},
        {"stops at first empty item", L"a\0\0b\0"s, {L"a"}},
        {"leading NUL", L"\0a\0"s, {}},
        {"no NUL at all", L"ab"s, {}},
        {"unterminated tail dropped", L"a\0bc"s, {L"a"}},
        {"single item without list terminator", L"abc\0"s, {L"abc"}},
        {"empty", L""s, {}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(SplitMultiString(c.units.data(), c.units.size()), c.expected) << c.label;
    const std::wstring data = L"a\0b\0\0"s;
    EXPECT_TRUE(SplitMultiString(data.data(), 0).empty()) << "count 0";
    // Two units cover 'a' and its NUL; "b" lies past the count and must not appear.
    EXPECT_EQ(SplitMultiString(data.data(), 2), (std::vector<std::wstring>{L"a"})) << "count bounds";
}

TEST(JoinMultiString, PacksItemsAndRefusesEmptyOnes)
{
    std::wstring out;
    EXPECT_TRUE(JoinMultiString({}, out));
    EXPECT_EQ(out, L"\0\0"s);

    out.clear();
    EXPECT_TRUE(JoinMultiString({L"a", L"bc"}, out));
    EXPECT_EQ(out, L"a\0bc\0\0"s);

    out.clear();
    // An empty item would be stored as a lone NUL, which SplitMultiString takes as the end of the
    // list, so "c" would be lost on reading. The whole list is refused instead.
    EXPECT_FALSE(JoinMultiString({L"a", L"", L"c"}, out));
    EXPECT_TRUE(out.empty());

    // What Join packs, Split gives back.
    const std::vector<std::wstring> items{L"one", L"t w o", L"\u00E9"};
    out.clear();
    ASSERT_TRUE(JoinMultiString(items, out));
    EXPECT_EQ(SplitMultiString(out.data(), out.size()), items);
}

TEST(ExpandEnvironment, ExpandsWithTheProcessEnvironment)
{
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);

    std::wstring text = L"%SystemRoot%\\x";
    ExpandEnvironment(text);
    // Case is ignored because the variable and the API may spell the Windows directory with
    // different letter case.
    EXPECT_TRUE(_wcsicmp(text.c_str(), (std::wstring(windows) + L"\\x").c_str()) == 0)
        << WideToUtf8(text);

    text.clear();
    ExpandEnvironment(text);
    EXPECT_TRUE(text.empty());

    text = L"%QV_SURELY_UNDEFINED_VARIABLE%\\y";
    ExpandEnvironment(text);
    EXPECT_EQ(text, L"%QV_SURELY_UNDEFINED_VARIABLE%\\y");

    // Far longer than any first guess of a buffer size.
    const std::wstring longValue(20000, L'v');
    ASSERT_TRUE(SetEnvironmentVariableW(L"QV_EXPAND_LONG", longValue.c_str()));
    text = L"<%QV_EXPAND_LONG%>";
    ExpandEnvironment(text);
    EXPECT_EQ(text, L"<" + longValue + L">");
    // A null value removes the variable, so later tests in this process do not inherit it.
    SetEnvironmentVariableW(L"QV_EXPAND_LONG", nullptr);
}

TEST(Comparisons, FoldOnlyAsciiLetters)
{
    EXPECT_TRUE(StartsWith(L"C:\\Program Files\\A", L"c:\\program files\\", true));
    EXPECT_FALSE(StartsWith(L"C:\\Program Files\\A", L"c:\\program files\\", false));
    EXPECT_TRUE(StartsWith(L"C:\\Program Files\\A", L"C:\\Program Files\\", false));
    EXPECT_TRUE(StartsWith(L"abc", L"", false));
    EXPECT_TRUE(StartsWith(L"", L"", true));
    EXPECT_FALSE(StartsWith(L"ab", L"abc", true));
    EXPECT_FALSE(StartsWith(L"\u00C9x", L"\u00E9", true)) << "only A-Z are folded";

    EXPECT_TRUE(EqualsIgnoreCase(L"C:\\Program Files\\Vendor", L"c:\\PROGRAM FILES\\vendor"));
    EXPECT_FALSE(EqualsIgnoreCase(L"C:\\Vendor", L"C:\\Vendor\\"));
    EXPECT_FALSE(EqualsIgnoreCase(L"C:\\Vendor\\", L"C:\\Vendor"));
    // '[' is 0x5B and '{' is 0x7B, the same distance of 0x20 as between 'A' and 'a'. Folding by
    // that bit alone would make them equal.
    EXPECT_FALSE(EqualsIgnoreCase(L"[", L"{")) << "punctuation is not folded";
    EXPECT_TRUE(EqualsIgnoreCase(L"", L""));
}

TEST(ReplaceAll, ReplacesEveryOccurrenceWithoutRescanningInsertions)
{
    EXPECT_EQ(ReplaceAll(L"%P%\\a\\%P%", L"%P%", L"C:\\U"), L"C:\\U\\a\\C:\\U");
    // The replacement holds the pattern: one copy per occurrence, and the call ends.
    EXPECT_EQ(ReplaceAll(L"%P%-%P%", L"%P%", L"x%P%"), L"x%P%-x%P%");
    // Matches do not overlap: the search goes on after each one, so the hits are at 0 and 2,
    // giving two copies of "b".
    EXPECT_EQ(ReplaceAll(L"aaaa", L"aa", L"b"), L"bb");
    EXPECT_EQ(ReplaceAll(L"aaa", L"a", L""), L"");
    // An empty pattern would match at every position without moving forward; the text comes back
    // unchanged.
    EXPECT_EQ(ReplaceAll(L"abc", L"", L"x"), L"abc");
    EXPECT_EQ(ReplaceAll(L"%userprofile%", L"%USERPROFILE%", L"x"), L"%userprofile%")
        << "case matters";
}

}  // namespace
