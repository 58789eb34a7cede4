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

struct LowerCase {
    const char* label;
    std::wstring text;
    std::wstring lower;
};

// The units next to the letters' ranges are where a folding by arithmetic goes wrong.
TEST(AsciiLower, MapsOnlyAToZ) {
    const LowerCase cases[] = {
        {"a library name", L"KPAPI32.DLL", L"kpapi32.dll"},
        {"both ends of the range", L"AZ", L"az"},
        {"the units around A-Z", L"@[`{", L"@[`{"},
        {"lower case and digits stay", L"az09", L"az09"},
        {"Latin-1 capitals stay", L"\u00C9\u00DE", L"\u00C9\u00DE"},
        {"full-width and Kelvin sign stay", L"\uFF21\u212A", L"\uFF21\u212A"},
        {"a NUL inside is kept", L"A\0B"s, L"a\0b"s},
        {"empty", L"", L""},
    };
    for (const LowerCase& c : cases) {
        EXPECT_EQ(AsciiLower(c.text), c.lower) << c.label;
        EXPECT_TRUE(EqualsIgnoreCase(c.text, c.lower)) << c.label << ": the comparisons fold the same way";
    }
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
