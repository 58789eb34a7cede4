// A registry root replaced for this process: what goes through it lands in the test's own key,
// and at the end the root is the real one again and the key is gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/UniqueAny.h"
#include "tests/support/PrivateHive.h"
#include "tests/support/ScratchKey.h"
#include "tests/support/SetRegistryValue.h"
#include "tests/support/UniqueName.h"

using testing_support::PrivateHive;
using testing_support::ScratchKey;

namespace {

bool SetThrough(HKEY root, const std::wstring& key, const std::wstring& text) {
    return testing_support::SetRegistryValue(root, key, L"v", text) == ERROR_SUCCESS;
}

// The value "v" of the key, or "(absent)".
std::wstring Text(HKEY root, const std::wstring& key) {
    // RegGetValueW counts in bytes, so size starts at 128 for 64 characters. A longer text, or a
    // value that is not REG_SZ, fails the call and reads as "(absent)".
    wchar_t buffer[64] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, key.c_str(), L"v", RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"(absent)";
    return buffer;
}

bool KeyExists(HKEY root, const std::wstring& key) {
    qv::base::UniqueRegistryKey opened;
    // A key that is there but cannot be opened for reading also counts as absent. The handle is
    // closed when opened goes out of scope.
    return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, opened.Receive()) == ERROR_SUCCESS;
}

TEST(PrivateHive, WhatGoesThroughTheRootLandsInTheTestsOwnKey) {
    const std::wstring key = L"SOFTWARE\\" + testing_support::UniqueName(L"QvHiveProbe");
    std::wstring path;
    {
        PrivateHive machine(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(machine.Active());
        // Copied out because the check after the scope needs the path when machine is gone.
        path = machine.Path();
        ASSERT_TRUE(SetThrough(HKEY_LOCAL_MACHINE, key, L"private"));
        EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, key), L"private");
        // This test leaves HKEY_CURRENT_USER alone, so the path, which is relative to that root,
        // leads to the private key without passing through the replaced root.
        EXPECT_EQ(Text(HKEY_CURRENT_USER, path + L"\\" + key), L"private") << "found at the path a child is given";
    }
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key)) << "the machine's own root never saw it";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path)) << "the key goes at the end";
}

TEST(PrivateHive, MachineAndUserRootsTogether) {
    const std::wstring key = L"Software\\" + testing_support::UniqueName(L"QvHiveProbe");
    std::wstring machinePath, userPath;
    {
        PrivateHive machine(HKEY_LOCAL_MACHINE);
        // Locals are destroyed in reverse order, so the user root's replacement ends before the
        // machine root's.
        PrivateHive user(HKEY_CURRENT_USER);
        ASSERT_TRUE(machine.Active());
        ASSERT_TRUE(user.Active());
        machinePath = machine.Path();
        userPath = user.Path();
        EXPECT_NE(machinePath, userPath);
        ASSERT_TRUE(SetThrough(HKEY_LOCAL_MACHINE, key, L"machine"));
        ASSERT_TRUE(SetThrough(HKEY_CURRENT_USER, key, L"user"));
        // Read through the handles: while HKEY_CURRENT_USER is replaced, a path below it would be
        // looked up inside the user's private key. Both writes use the same key name, so differing
        // texts show that the two roots are kept apart.
        EXPECT_EQ(Text(machine.Handle(), key), L"machine");
        EXPECT_EQ(Text(user.Handle(), key), L"user");
    }
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, userPath));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, machinePath)) << "removed below the real root once both are back";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key)) << "the user's own root never saw it";
}

}  // namespace
