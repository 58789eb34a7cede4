// A child's environment block made from this process's: a change replaces the variable whatever
// the case of its name, "NAME=" removes it, and everything else stays as it is.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

using testing_support::ChangedEnvironment;

namespace {

// Splits a block at its null characters and stops at the empty entry that ends it. "A=1\0B=2\0\0"
// is read at offsets 0 and 4 and stops at 8.
std::vector<std::wstring> Entries(const std::wstring& block) {
    std::vector<std::wstring> entries;
    for (std::size_t at = 0; at < block.size() && block[at] != L'\0'; at = block.find(L'\0', at) + 1) {
        entries.push_back(block.c_str() + at);
    }
    return entries;
}

// Only the entries are raised to upper case, so the name must come in upper case already. The "="
// keeps a longer name with the same beginning from counting.
std::size_t CountNamed(const std::vector<std::wstring>& entries, const std::wstring& upperName) {
    std::size_t count = 0;
    for (std::wstring entry : entries) {
        for (wchar_t& c : entry) c = static_cast<wchar_t>(towupper(c));
        if (entry.rfind(upperName + L"=", 0) == 0) ++count;
    }
    return count;
}

TEST(ChangedEnvironment, ReplacesAndRemovesByNameWhateverItsCase) {
    const std::wstring stem = L"QV_CHILD_ENV_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(SetEnvironmentVariableW((stem + L"_KEPT").c_str(), L"kept"));
    ASSERT_TRUE(SetEnvironmentVariableW((stem + L"_CHANGED").c_str(), L"old"));
    ASSERT_TRUE(SetEnvironmentVariableW((stem + L"_GONE").c_str(), L"gone"));

    // The change is given in lower case while the variable was set in upper case. One entry in any
    // case, spelled as the change spells it, shows that the old one was replaced and not joined by
    // a second.
    std::wstring lower = stem + L"_changed";
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    const std::wstring block = ChangedEnvironment({lower + L"=new", stem + L"_GONE=", stem + L"_ADDED=added"});
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block.substr(block.size() - 2), std::wstring(2, L'\0')) << "the block ends with an empty entry";
    const std::vector<std::wstring> entries = Entries(block);

    EXPECT_EQ(CountNamed(entries, stem + L"_CHANGED"), 1u);
    EXPECT_NE(std::find(entries.begin(), entries.end(), lower + L"=new"), entries.end());
    EXPECT_EQ(CountNamed(entries, stem + L"_GONE"), 0u);
    EXPECT_NE(std::find(entries.begin(), entries.end(), stem + L"_KEPT=kept"), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), stem + L"_ADDED=added"), entries.end());
    // Windows often spells this variable "Path", which the count accepts.
    EXPECT_EQ(CountNamed(entries, L"PATH"), 1u) << "the rest of the environment is passed on";

    // _ADDED is not in the list because it was only ever put into the block, not into this
    // process.
    for (const wchar_t* name : {L"_KEPT", L"_CHANGED", L"_GONE"})
        SetEnvironmentVariableW((stem + name).c_str(), nullptr);
}

}  // namespace
