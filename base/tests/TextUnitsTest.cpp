// The comparisons, the ASCII lower case and the replacement: text functions on UTF-16 units alone.
// Portable: built for Windows and by the native check build.
#include "base/TextUnits.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv::base;

using namespace std::string_literals;

namespace {

TEST(Comparisons, FoldOnlyAsciiLetters) {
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
    EXPECT_FALSE(EqualsIgnoreCase(L"[", L"{")) << "punctuation is not folded";
    EXPECT_TRUE(EqualsIgnoreCase(L"", L""));
}

// Every UTF-16 unit: only A-Z change, and the comparisons fold exactly as AsciiLower does. A unit
// and its partner of the other ASCII case (bit 0x20 flipped) compare equal for the letters alone,
// which is where a folding by arithmetic goes wrong ('@' and '`', '[' and '{').
TEST(AsciiLower, MapsOnlyAToZForEveryUnit) {
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        const wchar_t c = static_cast<wchar_t>(unit);
        const bool upper = c >= L'A' && c <= L'Z';
        const bool letter = upper || (c >= L'a' && c <= L'z');
        const std::wstring text(1, c);
        const std::wstring partner(1, static_cast<wchar_t>(unit ^ 0x20));
        ASSERT_EQ(AsciiLower(text), std::wstring(1, upper ? static_cast<wchar_t>(c + 0x20) : c)) << unit;
        ASSERT_TRUE(EqualsIgnoreCase(text, AsciiLower(text))) << unit;
        ASSERT_EQ(EqualsIgnoreCase(text, partner), letter) << unit;
        ASSERT_EQ(StartsWith(partner + L"x", text, true), letter) << unit;
    }
    EXPECT_EQ(AsciiLower(L"KPAPI32.DLL"), L"kpapi32.dll");
    EXPECT_EQ(AsciiLower(L"A\0B"s), L"a\0b"s) << "a NUL inside is kept";
    EXPECT_EQ(AsciiLower(L""), L"");
}

TEST(ReplaceAll, ReplacesEveryOccurrenceWithoutRescanningInsertions) {
    EXPECT_EQ(ReplaceAll(L"%P%\\a\\%P%", L"%P%", L"C:\\U"), L"C:\\U\\a\\C:\\U");
    // The replacement holds the pattern: one copy per occurrence, and the call ends.
    EXPECT_EQ(ReplaceAll(L"%P%-%P%", L"%P%", L"x%P%"), L"x%P%-x%P%");
    EXPECT_EQ(ReplaceAll(L"aaaa", L"aa", L"b"), L"bb");
    EXPECT_EQ(ReplaceAll(L"aaa", L"a", L""), L"");
    EXPECT_EQ(ReplaceAll(L"abc", L"", L"x"), L"abc");
    EXPECT_EQ(ReplaceAll(L"%userprofile%", L"%USERPROFILE%", L"x"), L"%userprofile%") << "case matters";
}

}  // namespace
