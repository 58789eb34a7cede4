// The multi-string packing and unpacking: UTF-16 units alone.
// Portable: built for Windows and by the native check build.
#include "registry/MultiString.h"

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

}  // namespace
