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
    EXPECT_EQ(MultiByteToWide("\x80", 1252), L"\u20AC");
    EXPECT_EQ(WideToMultiByte(L"\u00E9", 1252), "\xE9");
    EXPECT_EQ(WideToMultiByte(L"\u20AC", 1252), "\x80");
    // Not representable in code page 1252: the system substitutes a default character.
    EXPECT_EQ(WideToMultiByte(L"\u4E2D", 1252), "?");
    EXPECT_EQ(MultiByteToWide("abc", CP_ACP), L"abc");
    // Invalid in UTF-8 and in a strict code page alike: no partial result.
    EXPECT_EQ(MultiByteToWide("ab\x81", 932), L"");
}

TEST(ListConversions, KeepLengthAndOrderAndEmptyTheFailingElement)
{
    const std::vector<std::wstring> wide = Utf8ListToWide({"a", "\xFF", "\xC3\xA9", ""});
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"a", L"", L"\u00E9", L""}));
    const std::vector<std::string> narrow = WideListToUtf8({L"\u00E9", L"", L"z"});
    EXPECT_EQ(narrow, (std::vector<std::string>{"\xC3\xA9", "", "z"}));
    EXPECT_TRUE(Utf8ListToWide({}).empty());
}

TEST(ExpandEnvironment, ExpandsWithTheProcessEnvironment)
{
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);

    std::wstring text = L"%SystemRoot%\\x";
    ExpandEnvironment(text);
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
    SetEnvironmentVariableW(L"QV_EXPAND_LONG", nullptr);
}

}  // namespace
