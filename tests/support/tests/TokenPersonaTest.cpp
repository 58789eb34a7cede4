// The token persona itself: through this program's own import table, each question it answers
// gets that kind's answer in the platform's layout (a size probe first, then the record), every
// other question the platform's, and all of them the platform's once the persona is gone.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/UniqueAny.h"
#include "tests/support/ImportFaults.h"
#include "tests/support/TokenPersona.h"

using testing_support::ImportFaults;
using testing_support::TokenPersona;

namespace {

// One record of this process's token, the way callers ask for it: the size, then the record.
// Kept out of line, so that each call reads the import table afresh.
__attribute__((noinline)) std::vector<BYTE> Query(TOKEN_INFORMATION_CLASS kind, DWORD* probeError = nullptr) {
    qv::base::UniqueHandle token;
    std::vector<BYTE> buffer;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return buffer;
    DWORD size = 0;
    SetLastError(0);
    const BOOL probed = GetTokenInformation(token.Get(), kind, nullptr, 0, &size);
    if (probeError != nullptr) *probeError = probed ? 0 : GetLastError();
    if (size == 0) return buffer;
    buffer.resize(size);
    if (!GetTokenInformation(token.Get(), kind, buffer.data(), size, &size)) buffer.clear();
    return buffer;
}

std::wstring Text(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return {};
    qv::base::UniqueLocalMemory owner(text);
    return text;
}

std::wstring User() {
    std::vector<BYTE> record = Query(TokenUser);
    return record.empty() ? std::wstring() : Text(reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid);
}

std::wstring Label() {
    std::vector<BYTE> record = Query(TokenIntegrityLevel);
    return record.empty() ? std::wstring() : Text(reinterpret_cast<TOKEN_MANDATORY_LABEL*>(record.data())->Label.Sid);
}

// The attributes of Administrators in the group list; 0 when the group is not there; -1 when the
// list cannot be read.
long AdministratorsAttributes() {
    std::vector<BYTE> record = Query(TokenGroups);
    if (record.empty()) return -1;
    const auto* groups = reinterpret_cast<TOKEN_GROUPS*>(record.data());
    for (DWORD index = 0; index < groups->GroupCount; ++index) {
        if (Text(groups->Groups[index].Sid) == L"S-1-5-32-544")
            return static_cast<long>(groups->Groups[index].Attributes);
    }
    return 0;
}

__attribute__((noinline)) int Membership() {
    PSID administrators = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-5-32-544", &administrators)) return -1;
    qv::base::UniqueLocalMemory owner(administrators);
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member)) return -1;
    return member ? 1 : 0;
}

TEST(TokenPersona, AnswersAsItsKindInThePlatformsLayout) {
    const std::wstring ownUser = User();
    const std::wstring ownLabel = Label();
    const long ownAttributes = AdministratorsAttributes();
    const int ownMembership = Membership();
    ASSERT_FALSE(ownUser.empty());
    {
        ImportFaults faults(GetModuleHandleW(nullptr));
        ASSERT_TRUE(faults.Ready());
        {
            TokenPersona persona(faults, TokenPersona::kLocalSystem);
            ASSERT_TRUE(persona.Ready());
            DWORD probe = 0;
            EXPECT_FALSE(Query(TokenUser, &probe).empty());
            EXPECT_EQ(probe, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_EQ(User(), L"S-1-5-18");
            EXPECT_EQ(Label(), L"S-1-16-16384");
            EXPECT_EQ(Membership(), 1);
        }
        {
            TokenPersona persona(faults, TokenPersona::kUnelevatedAdministrator);
            ASSERT_TRUE(persona.Ready());
            EXPECT_EQ(User(), ownUser);
            EXPECT_EQ(Label(), L"S-1-16-8192");
            EXPECT_EQ(Membership(), 0);
            if (ownAttributes != 0) {
                EXPECT_EQ(AdministratorsAttributes(), SE_GROUP_USE_FOR_DENY_ONLY);
            }
            TOKEN_ELEVATION_TYPE type{};
            std::vector<BYTE> record = Query(TokenElevationType);
            ASSERT_EQ(record.size(), sizeof type);
            EXPECT_EQ(*reinterpret_cast<TOKEN_ELEVATION_TYPE*>(record.data()), TokenElevationTypeLimited);
        }
        {
            TokenPersona persona(faults, TokenPersona::kLowUser);
            ASSERT_TRUE(persona.Ready());
            EXPECT_EQ(Label(), L"S-1-16-4096");
            EXPECT_EQ(AdministratorsAttributes(), 0) << "a plain user holds no Administrators group";
            // A question it does not answer is the platform's.
            EXPECT_FALSE(Query(TokenOwner).empty());
        }
        // Gone: every question is the platform's again, while the entries still lead through it.
        EXPECT_EQ(User(), ownUser);
        EXPECT_EQ(Label(), ownLabel);
        EXPECT_EQ(Membership(), ownMembership);
    }
    EXPECT_EQ(AdministratorsAttributes(), ownAttributes);
}

}  // namespace
