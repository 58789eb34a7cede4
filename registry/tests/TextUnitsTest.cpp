// The multi-string packing and the comparisons: text functions on UTF-16 units alone.
// Portable: built for Windows and by the native check build.
#include "registry/TextUnits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv::registry;

using namespace std::string_literals;

namespace {

struct SplitCase {
    const char* label;
    std::wstring units;
    std::vector<std::wstring> expected;
};

TEST(SplitMultiString, FollowsTheMultiStringLayout) {
    const SplitCase cases[] = {
        {"two items", L"a\0bc\0\0"s, {L"a", L"bc"}},
        {"stops at first empty item", L"a\0\0b\0"s, {L"a"}},
        {"leading NUL", L"\0a\0"s, {}},
        {"no NUL at all", L"ab"s, {}},
        {"unterminated tail dropped", L"a\0bc"s, {L"a"}},
        {"single item without list terminator", L"abc\0"s, {L"abc"}},
        {"empty", L""s, {}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(SplitMultiString(c.units.data(), c.units.size()), c.expected) << c.label;
    const std::wstring data = L"a\0b\0\0"s;
    EXPECT_TRUE(SplitMultiString(data.data(), 0).empty()) << "count 0";
    EXPECT_EQ(SplitMultiString(data.data(), 2), (std::vector<std::wstring>{L"a"})) << "count bounds";
}

// The data ends exactly at the count, with no NUL after it: nothing past it may be read (the
// native check build's address sanitizer sees a read of the unit after the allocation).
TEST(SplitMultiString, ReadsNoUnitPastTheCount) {
    const std::wstring cases[] = {L"ab"s, L"a\0b"s, L"a\0"s, L"x"s};
    for (const std::wstring& units : cases) {
        const std::vector<wchar_t> exact(units.begin(), units.end());
        const std::vector<std::wstring> items = SplitMultiString(exact.data(), exact.size());
        EXPECT_EQ(items, SplitMultiString(units.c_str(), units.size()));
    }
}

TEST(JoinMultiString, PacksItemsAndRefusesEmptyOnes) {
    std::wstring out;
    EXPECT_TRUE(JoinMultiString({}, out));
    EXPECT_EQ(out, L"\0\0"s);

    out.clear();
    EXPECT_TRUE(JoinMultiString({L"a", L"bc"}, out));
    EXPECT_EQ(out, L"a\0bc\0\0"s);

    out.clear();
    EXPECT_FALSE(JoinMultiString({L"a", L"", L"c"}, out));
    EXPECT_TRUE(out.empty());

    // What Join packs, Split gives back.
    const std::vector<std::wstring> items{L"one", L"t w o", L"\u00E9"};
    out.clear();
    ASSERT_TRUE(JoinMultiString(items, out));
    EXPECT_EQ(SplitMultiString(out.data(), out.size()), items);
}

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
