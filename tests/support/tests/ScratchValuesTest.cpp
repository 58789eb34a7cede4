// Registry values changed in place are as they were at the end of the scope.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/ModuleFilePath.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchKey.h"
#include "tests/support/ScratchValues.h"
#include "tests/support/UniqueName.h"
#include "tests/support/Waiting.h"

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
    ScratchKey owner(HKEY_CURRENT_USER, L"Software", 0, testing_support::UniqueName(L"QvScratchValues"));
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

// The parent key of the processes below, named for them in this variable.
constexpr wchar_t kSharedVariable[] = L"QV_SCRATCH_VALUES_SHARED";
constexpr int kRounds = 300;

// One of the processes of the next test: over and over, a value of its own below keys that it or
// another process makes and removes, read back before it is put back.
TEST(ScratchValuesChild, ChangesValuesBelowKeysOthersMakeAndRemove) {
    wchar_t shared[512] = {};
    const DWORD length = GetEnvironmentVariableW(kSharedVariable, shared, 512);
    if (length == 0 || length >= 512)
        GTEST_SKIP() << "runs as one of the processes of ScratchValues.ProcessesSharingAParentLoseNoValue";
    const std::wstring key = std::wstring(shared) + L"\\Made\\Below";
    const std::wstring name = L"process-" + std::to_wstring(GetCurrentProcessId());
    for (int round = 0; round < kRounds; ++round) {
        ScratchValues values(HKEY_CURRENT_USER);
        ASSERT_TRUE(values.SetString(key, name.c_str(), L"mine")) << "round " << round;
        ASSERT_EQ(Text(key, name.c_str()), L"mine") << "round " << round;
    }
}

// Each of them makes the keys it finds missing and removes them when it finds them empty, while
// the others write below them: no creation may fail and no value may go with a removed key.
TEST(ScratchValues, ProcessesSharingAParentLoseNoValue) {
    constexpr int kProcesses = 4;
    ScratchKey owner(HKEY_CURRENT_USER, L"Software", 0, testing_support::UniqueName(L"QvScratchShared"));
    ASSERT_TRUE(owner.Valid());
    const std::wstring self = qv::base::ModuleFilePath(nullptr);
    ASSERT_FALSE(self.empty());
    const std::wstring command =
        L"\"" + self + L"\" --gtest_filter=ScratchValuesChild.ChangesValuesBelowKeysOthersMakeAndRemove";
    ASSERT_TRUE(SetEnvironmentVariableW(kSharedVariable, (L"Software\\" + owner.Name()).c_str()));
    std::vector<int> codes(kProcesses, -1);
    std::vector<std::thread> processes;
    for (int index = 0; index < kProcesses; ++index)
        processes.emplace_back(
            [&, index] { codes[index] = testing_support::RunProcess(command, testing_support::kWaitBoundMs); });
    for (std::thread& process : processes) process.join();
    SetEnvironmentVariableW(kSharedVariable, nullptr);
    for (int index = 0; index < kProcesses; ++index) EXPECT_EQ(codes[index], 0) << "process " << index;
}

TEST(ScratchValues, RemovingFromAMissingKeyFails) {
    ScratchValues values(HKEY_CURRENT_USER);
    EXPECT_FALSE(values.Remove(L"Software\\" + testing_support::UniqueName(L"QvNoSuchKey"), L"v"));
}

}  // namespace
