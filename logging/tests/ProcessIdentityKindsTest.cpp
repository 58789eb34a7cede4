// The identity answers for kinds of process that the platform here cannot start (under Wine every
// process is an elevated administrator at High integrity): this program's token calls answer as
// that kind's token would (tests/support/TokenPersona.h), and the answers must follow. Then the
// same answers when a token call fails: each failure gives the neutral answer, never the answer
// of another kind.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "logging/ProcessIdentity.h"
#include "tests/support/ImportFaults.h"
#include "tests/support/TestTokens.h"
#include "tests/support/TokenPersona.h"

using namespace QvZrbLogging;
using testing_support::ImportFaults;
using testing_support::TokenPersona;

namespace {

struct Expected {
    const TokenPersona::Kind* kind;
    bool elevated;
    bool low;
    const wchar_t* user;  // null: the token's own user
};

const Expected kKinds[] = {
    // LocalSystem is a member of Administrators: elevated, and its SID names the log file.
    {&TokenPersona::kLocalSystem, true, false, L"S-1-5-18"},
    {&TokenPersona::kElevatedAdministrator, true, false, nullptr},
    // The group is in the token but for deny only: not elevated, so the per-user root.
    {&TokenPersona::kUnelevatedAdministrator, false, false, nullptr},
    {&TokenPersona::kMediumUser, false, false, nullptr},
    {&TokenPersona::kLowUser, false, true, nullptr},
    // Untrusted lies below Low: it is not Low.
    {&TokenPersona::kUntrustedUser, false, false, nullptr},
};

TEST(ProcessIdentityKinds, EachKindOfTokenGivesItsAnswers) {
    const std::wstring ownUser = GetUserSidString();
    ASSERT_EQ(ownUser.rfind(L"S-1-", 0), 0u);
    ImportFaults faults(GetModuleHandleW(nullptr));
    ASSERT_TRUE(faults.Ready());
    for (const Expected& expected : kKinds) {
        SCOPED_TRACE(expected.kind->name);
        TokenPersona persona(faults, *expected.kind);
        ASSERT_TRUE(persona.Ready());
        EXPECT_EQ(IsElevatedAdmin(), expected.elevated);
        EXPECT_EQ(IsLowIntegrity(), expected.low);
        EXPECT_EQ(GetUserSidString(), expected.user != nullptr ? expected.user : ownUser);
    }
}

enum class Answer { Elevated, Low, User };

// The same answer from a real token where the platform can make one: this process's token with
// Administrators for deny only, as the calling thread's effective token.
TEST(ProcessIdentityKinds, AnAdministratorsTokenWithTheGroupForDenyOnlyIsNotElevated) {
    qv::base::UniqueHandle filtered = testing_support::FilteredAdministratorToken(TokenImpersonation);
    if (!filtered) GTEST_SKIP() << "no restricted token can be made here: " << GetLastError();
    if (!testing_support::AdministratorsDenyOnly(filtered.Get())) {
        GTEST_SKIP() << "the platform kept the Administrators group enabled in the restricted token";
    }
    ASSERT_TRUE(IsElevatedAdmin()) << "this test wants to run as an elevated administrator";
    bool impersonated = false, elevated = true;
    std::thread other([&] {
        impersonated = SetThreadToken(nullptr, filtered.Get()) != FALSE;
        elevated = IsElevatedAdmin();
        RevertToSelf();
    });
    other.join();
    ASSERT_TRUE(impersonated);
    EXPECT_FALSE(elevated);
}

struct Failing {
    const char* what;
    const TokenPersona::Kind* kind;  // whose answer a successful call would give
    const char* function;
    ImportFaults::Plan plan;  // counted from the first call of the row
    Answer answer;
};

// Each row fails one call on the way to an answer that would otherwise not be the neutral one: a
// Low token, LocalSystem's membership and its SID.
const Failing kFailures[] = {
    {"the token cannot be opened", &TokenPersona::kLowUser, "OpenProcessToken", ImportFaults::Plan::From(1),
     Answer::Low},
    {"the token cannot be opened", &TokenPersona::kLocalSystem, "OpenProcessToken", ImportFaults::Plan::From(1),
     Answer::User},
    // The probe for the size must fail for want of room; any other failure ends the query.
    {"the size probe fails otherwise", &TokenPersona::kLowUser, "GetTokenInformation",
     ImportFaults::Plan::Nth(1, ERROR_ACCESS_DENIED), Answer::Low},
    {"the size probe fails otherwise", &TokenPersona::kLocalSystem, "GetTokenInformation",
     ImportFaults::Plan::Nth(1, ERROR_ACCESS_DENIED), Answer::User},
    {"the query itself fails", &TokenPersona::kLowUser, "GetTokenInformation", ImportFaults::Plan::Nth(2), Answer::Low},
    {"the query itself fails", &TokenPersona::kLocalSystem, "GetTokenInformation", ImportFaults::Plan::Nth(2),
     Answer::User},
    {"the membership check fails", &TokenPersona::kLocalSystem, "CheckTokenMembership", ImportFaults::Plan::From(1),
     Answer::Elevated},
    {"the group's SID cannot be built", &TokenPersona::kLocalSystem, "AllocateAndInitializeSid",
     ImportFaults::Plan::From(1), Answer::Elevated},
    {"the user's SID cannot be converted", &TokenPersona::kLocalSystem, "ConvertSidToStringSidW",
     ImportFaults::Plan::From(1), Answer::User},
};

// The plan moved past the calls the function's wrapper has counted so far.
ImportFaults::Plan FromNow(ImportFaults& faults, const Failing& failing) {
    ImportFaults::Plan plan = failing.plan;
    const unsigned long done = faults.Calls("ADVAPI32.dll", failing.function);
    plan.first += done;
    if (plan.last != ~0ul) plan.last += done;
    return plan;
}

TEST(ProcessIdentityKinds, AFailingTokenCallGivesTheNeutralAnswer) {
    ImportFaults faults(GetModuleHandleW(nullptr));
    ASSERT_TRUE(faults.Ready());
    for (const Failing& failing : kFailures) {
        SCOPED_TRACE(std::string(failing.what) + " (" + failing.kind->name + ")");
        TokenPersona persona(faults, *failing.kind);
        ASSERT_TRUE(persona.Ready());
        ASSERT_TRUE(faults.Count("ADVAPI32.dll", failing.function));
        const unsigned long failedBefore = faults.FailureCount();
        ASSERT_TRUE(faults.Fail("ADVAPI32.dll", failing.function, FromNow(faults, failing)));
        switch (failing.answer) {
            case Answer::Elevated: EXPECT_FALSE(IsElevatedAdmin()); break;
            case Answer::Low: EXPECT_FALSE(IsLowIntegrity()); break;
            case Answer::User: EXPECT_EQ(GetUserSidString(), L""); break;
        }
        faults.ClearPlans();
        EXPECT_GT(faults.FailureCount(), failedBefore) << "the fault never came";
    }
}

}  // namespace
