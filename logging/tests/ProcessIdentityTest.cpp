/*
 * Compares what the logging code says about this process's token, the DACLs it builds and the
 * mutexes it opens with what the system itself reports. The helpers query tokens and DACLs by
 * direct API calls and turn SIDs into text, so the expected values do not come from the functions
 * under test. The mutex tests open handles by name and let SameMutex find out, with a second
 * thread, whether two handles lead to one object. Two of them depend on the platform enforcing a
 * mutex's DACL, so they probe for that first and skip where it does not.
 */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "logging/LogSecurity.h"
#include "logging/ProcessIdentity.h"
#include "base/UniqueAny.h"
#include "logging/tests/LogTestSupport.h"

using namespace QvZrbLogging;
using namespace qv::base;
using logging_tests::UniqueName;

namespace {

// Returns the raw structure, or an empty vector on failure, which callers must check before
// casting. SID pointers inside it lead into this same buffer, so the vector has to live as long as
// they are used.
std::vector<BYTE> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    std::vector<BYTE> buffer;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return buffer;
    DWORD size = 0;
    // Called without a buffer, this is meant to fail; it reports the needed size. If it reports
    // none, size stays 0 and the result is empty.
    GetTokenInformation(token, kind, nullptr, 0, &size);
    buffer.resize(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) buffer.clear();
    CloseHandle(token);
    return buffer;
}

// A failed conversion gives an empty string, which two failing sides of a comparison would share.
// The system allocates the text, hence the copy and the LocalFree.
std::wstring SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return {};
    std::wstring result(text);
    LocalFree(text);
    return result;
}

// One allowed entry of a DACL: flags, mask and trustee as text.
struct Entry {
    BYTE flags;
    ACCESS_MASK mask;
    std::wstring sid;
    // Needed by ElementsAre, which compares whole entries.
    bool operator==(const Entry& other) const { return flags == other.flags && mask == other.mask && sid == other.sid; }
};

// Keeps the order of the DACL. A null DACL, which in Windows grants everyone full access, gives an
// empty list just as a DACL without entries does, so tests that expect entries fail on it.
std::vector<Entry> AllowedEntries(PACL dacl) {
    std::vector<Entry> entries;
    if (dacl == nullptr) return entries;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace)) break;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // The header is common to the kinds of entry, so the type can be read before anything that
        // only an allowed entry has.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
            // An entry of another type stays in the list with a mask of 0 and a text that is no
            // SID, so comparisons fail instead of passing over it.
            entries.push_back({allowed->Header.AceFlags, 0, L"not an allowed entry"});
            continue;
        }
        // The SID is stored inside the entry, and SidStart is merely its first part: its address
        // is the address of the SID.
        entries.push_back({allowed->Header.AceFlags, allowed->Mask, SidText(&allowed->SidStart)});
    }
    return entries;
}

// The DACL found is part of the descriptor, so nothing is freed here and the descriptor must stay
// alive during the call.
std::vector<Entry> Dacl(PSECURITY_DESCRIPTOR descriptor) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present) return {};
    return AllowedEntries(dacl);
}

// Files and directories made below the object both inherit an entry with these flags.
const BYTE kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

TEST(ProcessIdentity, ElevatedAdminMeansAnEnabledAdministratorsGroup) {
    // Derived here from the token's group list: present, enabled and not for deny only.
    std::vector<BYTE> buffer = TokenInformation(TokenGroups);
    ASSERT_FALSE(buffer.empty());
    auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
    bool expected = false;
    for (DWORD index = 0; index < groups->GroupCount; ++index) {
        const SID_AND_ATTRIBUTES& group = groups->Groups[index];
        // S-1-5-32-544 is the built-in Administrators group. An unelevated administrator's token
        // still lists it, but for deny only, so presence alone proves nothing.
        if (SidText(group.Sid) == L"S-1-5-32-544" && (group.Attributes & SE_GROUP_ENABLED) &&
            !(group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY)) {
            expected = true;
        }
    }
    EXPECT_EQ(IsElevatedAdmin(), expected);
}

TEST(ProcessIdentity, IntegrityBelowLowOrAboveItIsNotLow) {
    std::vector<BYTE> buffer = TokenInformation(TokenIntegrityLevel);
    ASSERT_FALSE(buffer.empty());
    auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data());
    // The level is the last part of the label's SID: S-1-16-4096 has one subauthority, at index 1
    // - 1 = 0, and 4096 is Low.
    const DWORD level = *GetSidSubAuthority(label->Label.Sid, *GetSidSubAuthorityCount(label->Label.Sid) - 1u);
    // Which branch runs depends on the process's own level, so one run checks one side. The
    // comparison is for equality: Untrusted, at 0, has to answer false as well.
    if (level == SECURITY_MANDATORY_LOW_RID) {
        EXPECT_TRUE(IsLowIntegrity());
    } else {
        EXPECT_FALSE(IsLowIntegrity()) << "integrity level 0x" << std::hex << level;
    }
}

TEST(ProcessIdentity, UserSidStringIsTheTokenUser) {
    std::vector<BYTE> buffer = TokenInformation(TokenUser);
    ASSERT_FALSE(buffer.empty());
    const std::wstring expected = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    EXPECT_EQ(GetUserSidString(), expected);
    // Guards against an empty pass: if both the function and SidText failed, the two empty strings
    // above would be equal.
    EXPECT_EQ(GetUserSidString().rfind(L"S-1-", 0), 0u);
}

TEST(LogSecurity, DefaultFormLetsAuthenticatedUsersReadAndIsInherited) {
    LogSecurityOwner security(CreateLogSecurity(LogSecurityDefault));
    ASSERT_NE(security.Get(), nullptr);
    EXPECT_EQ(security.Get()->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_FALSE(security.Get()->bInheritHandle);
    ASSERT_NE(security.Get()->lpSecurityDescriptor, nullptr);
    // The order counts: LocalSystem, Administrators, then Authenticated Users. The generic rights
    // appear unchanged because the descriptor has not been applied to an object yet.
    EXPECT_THAT(Dacl(security.Get()->lpSecurityDescriptor),
                ::testing::ElementsAre(Entry{kInherit, GENERIC_ALL, L"S-1-5-18"},
                                       Entry{kInherit, GENERIC_ALL, L"S-1-5-32-544"},
                                       Entry{kInherit, GENERIC_READ | GENERIC_EXECUTE, L"S-1-5-11"}));
}

TEST(LogSecurity, AdminOnlyFormIsNotInherited) {
    LogSecurityOwner security(CreateLogSecurity(LogSecurityAdminOnly));
    ASSERT_NE(security.Get(), nullptr);
    ASSERT_NE(security.Get()->lpSecurityDescriptor, nullptr);
    EXPECT_THAT(Dacl(security.Get()->lpSecurityDescriptor),
                ::testing::ElementsAre(Entry{0, GENERIC_ALL, L"S-1-5-18"}, Entry{0, GENERIC_ALL, L"S-1-5-32-544"}));
    // Freeing null has to be harmless.
    FreeLogSecurity(nullptr);
}

// True when `second` is the same mutex as `first`: while this thread owns the first, another
// thread cannot take the second.
bool SameMutex(HANDLE first, HANDLE second) {
    EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD result = 0;
    // A mutex belongs to a thread, and its owner may take it again at once. A wait on this thread
    // would therefore succeed even for the same mutex, so another thread must try.
    std::thread other([&] {
        result = WaitForSingleObject(second, 0);
        // Only the owning thread can release a mutex, so the release happens here, before the
        // thread ends.
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(second);
    });
    other.join();
    ReleaseMutex(first);
    // Only a timeout means that the first handle's owner blocks the second; a wait that fails
    // outright counts as a different mutex.
    return result == WAIT_TIMEOUT;
}

TEST(CreateLogMutex, NullNameGivesANewPrivateMutexEachTime) {
    // Without a name there is nothing to open again, so two calls must give two separate objects.
    UniqueHandle first(CreateLogMutex(nullptr, true));
    UniqueHandle second(CreateLogMutex(nullptr, true));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_FALSE(SameMutex(first.Get(), second.Get()));
}

TEST(CreateLogMutex, SameNameOpensTheSameMutex) {
    const std::wstring name = L"Global\\" + UniqueName(L"QvZrbLoggingTest");
    UniqueHandle first(CreateLogMutex(name.c_str(), false));
    UniqueHandle second(CreateLogMutex(name.c_str(), false));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(SameMutex(first.Get(), second.Get()));
}

TEST(CreateLogMutex, ElevatedCreatorGivesItToAdministratorsOnly) {
    const std::wstring name = L"Global\\" + UniqueName(L"QvZrbLoggingTest");
    UniqueHandle mutex(CreateLogMutex(name.c_str(), true));
    ASSERT_TRUE(mutex);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetSecurityInfo(mutex.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    // dacl points into descriptor, and that is the block to free. The owner holds it to the end of
    // the test, while the entries are read.
    UniqueLocalMemory owner(descriptor);
    std::vector<Entry> entries = AllowedEntries(dacl);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].sid, L"S-1-5-18");
    EXPECT_EQ(entries[1].sid, L"S-1-5-32-544");
    // Windows maps the generic right to the mutex's own rights when it makes the object; Wine keeps it.
    for (const Entry& entry : entries) {
        EXPECT_TRUE(entry.mask == GENERIC_ALL || (entry.mask & MUTEX_ALL_ACCESS) == MUTEX_ALL_ACCESS) << entry.mask;
    }
}

// A mutex that someone else made and that grants this process `sddl` only.
UniqueHandle ForeignMutex(const std::wstring& name, const char* sddl) {
    // The DACL limits those who open the mutex later, not the handle that creation returns, so the
    // caller can still wait on and release its own. The descriptor is needed only until
    // CreateMutexW returns.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr));
    UniqueLocalMemory owner(descriptor);
    SECURITY_ATTRIBUTES security{sizeof(security), descriptor, FALSE};
    return UniqueHandle(CreateMutexW(&security, FALSE, name.c_str()));
}

TEST(CreateLogMutex, WithoutFullAccessItFallsBackToSynchronizeOnly) {
    const std::wstring name = L"Global\\" + UniqueName(L"QvZrbLoggingTest");
    UniqueHandle foreign = ForeignMutex(name, "D:(A;;0x00100000;;;WD)");  // SYNCHRONIZE for everyone
    ASSERT_TRUE(foreign);
    // For an existing name CreateMutexW asks for full access, which this DACL refuses. Success
    // means that the platform does not check.
    UniqueHandle probe(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (probe) {
        GTEST_SKIP() << "the platform grants full access to a mutex whose DACL allows only SYNCHRONIZE (Wine does "
                        "not check access to kernel objects here), so the fallback cannot be reached";
    }
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Goes first into SameMutex, so the handle under test is the one that this thread waits on and
    // releases.
    UniqueHandle mutex(CreateLogMutex(name.c_str(), false));
    ASSERT_TRUE(mutex);
    // Waiting and releasing is all a writer does with it.
    EXPECT_TRUE(SameMutex(mutex.Get(), foreign.Get()));
}

TEST(CreateLogMutex, WithoutAnyAccessItGivesNull) {
    const std::wstring name = L"Global\\" + UniqueName(L"QvZrbLoggingTest");
    // An empty DACL grants nobody access, the opposite of a null one.
    UniqueHandle foreign = ForeignMutex(name, "D:");  // nobody
    ASSERT_TRUE(foreign);
    // Asks for SYNCHRONIZE alone, the least the fallback could use; if even that is granted, null
    // cannot be expected.
    UniqueHandle probe(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
    if (probe) {
        GTEST_SKIP() << "the platform grants SYNCHRONIZE on a mutex whose DACL is empty (Wine does), so a refusal of "
                        "both the creation and the open cannot be shown";
    }
    EXPECT_FALSE(CreateLogMutex(name.c_str(), false));
    // The reason for the refusal must still be the thread's last error when CreateLogMutex
    // returns, so no call may come between these two checks.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
