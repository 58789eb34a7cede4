// Registry values changed in place are as they were at the end of the scope.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ScratchKey.h"
#include "tests/support/ScratchValues.h"

using testing_support::ScratchKey;
using testing_support::ScratchValues;

namespace {

// The value's text, or "(absent)".
std::wstring Text(const std::wstring& key, const wchar_t* name) {
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"(absent)";
    return buffer;
}

bool KeyExists(const std::wstring& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

TEST(ScratchValues, PutsBackWhatWasThereAndRemovesWhatWasNot) {
    ScratchKey owner(HKEY_CURRENT_USER, L"Software", 0, ScratchKey::UniqueName(L"QvScratchValues"));
    ASSERT_TRUE(owner.Valid());
    const std::wstring key = L"Software\\" + owner.Name();
    ASSERT_EQ(owner.SetText(L"", L"kept", REG_SZ, std::wstring(L"before", 7)), ERROR_SUCCESS);
    ASSERT_EQ(owner.SetText(L"", L"removed", REG_SZ, std::wstring(L"there", 6)), ERROR_SUCCESS);
    {
        ScratchValues values(HKEY_CURRENT_USER);
        ASSERT_TRUE(values.SetString(key, L"kept", L"first"));
        ASSERT_TRUE(values.SetString(key, L"kept", L"second")) << "a second change keeps the first state";
        ASSERT_TRUE(values.SetString(key, L"new", L"x"));
        ASSERT_TRUE(values.Remove(key, L"removed"));
        ASSERT_TRUE(values.SetString(key + L"\\made\\below", L"deep", L"y"));
        EXPECT_EQ(Text(key, L"kept"), L"second");
        EXPECT_EQ(Text(key, L"removed"), L"(absent)");
        EXPECT_EQ(Text(key + L"\\made\\below", L"deep"), L"y");
    }
    EXPECT_EQ(Text(key, L"kept"), L"before");
    EXPECT_EQ(Text(key, L"new"), L"(absent)");
    EXPECT_EQ(Text(key, L"removed"), L"there");
    EXPECT_FALSE(KeyExists(key + L"\\made")) << "keys made for the values go again";
    EXPECT_TRUE(KeyExists(key)) << "a key that was there stays";
}

TEST(ScratchValues, RemovingFromAMissingKeyFails) {
    ScratchValues values(HKEY_CURRENT_USER);
    EXPECT_FALSE(values.Remove(L"Software\\" + ScratchKey::UniqueName(L"QvNoSuchKey"), L"v"));
}

}  // namespace
