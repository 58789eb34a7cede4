// Where the real plug-in logs under tokens of other kinds. The platform here runs every process as
// an elevated administrator at High integrity (Wine has no LocalSystem, no Low integrity and no
// filtered administrator), so the DLL's own token calls are made to answer as such a token would
// (tests/support/TokenPersona.h, in a child process): the DLL then chooses its root, file and
// write mutex as it would under that token.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "logging/tests/LogTestSupport.h"
#include "tests/processlog/PluginLogRun.h"
#include "tests/support/TestTokens.h"

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing_support::ChildResult;
using testing_support::PluginLogRun;

namespace {

struct Row {
    const char* what;
    const wchar_t* persona;  // a TokenPersona kind
    bool userRootPath;       // whether the user hive has a "RootPath"
    PluginLogRun::Root root;
    bool localMutex;
};

const Row kRows[] = {
    // Elevated: the machine's "RootPath", the global mutex, the plain file name (the plug-in opens
    // its log without the user-suffix flag).
    {"an elevated administrator", L"elevated-administrator", true, PluginLogRun::MachineRootPath, false},
    {"LocalSystem", L"local-system", true, PluginLogRun::MachineRootPath, false},
    // Not elevated: the machine's "RootPath" is not looked at; the user's is.
    {"an unelevated administrator", L"unelevated-administrator", true, PluginLogRun::UserRootPath, false},
    {"a Medium process", L"medium", true, PluginLogRun::UserRootPath, false},
    {"a Medium process whose user has no RootPath", L"medium", false, PluginLogRun::UserAppData, false},
    // Low integrity: its own folder and a session-local mutex, whatever "RootPath" says.
    {"a Low process", L"low", true, PluginLogRun::LowAppData, true},
    // Untrusted is not Low: a Low-only folder would be wrong for it.
    {"an Untrusted process", L"untrusted", true, PluginLogRun::UserRootPath, false},
};

TEST(PluginLogIdentity, TheTokenChoosesTheRootTheFileAndTheMutex) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        PluginLogRun run(row.userRootPath);
        const ChildResult child =
            run.Run(std::wstring(L"load persona=") + row.persona + L" create mutexes destroy", run.LogFile(row.root));
        ASSERT_EQ(child.exitCode, 0) << child.output;
        // While the log is open its mutex exists under the one name that the token gives.
        EXPECT_EQ(child.output, row.localMutex ? "mutex global 0 local 1\n" : "mutex global 1 local 0\n");
        EXPECT_THAT(run.Bodies(row.root),
                    ElementsAre("", StartsWith(" I: ***  LOGGING STARTED  *** (UTC"),
                                StartsWith(" I: KIV2DNS::KIV2DNS: Version: "), " I: ***  LOGGING ENDED  ***"));
        for (PluginLogRun::Root other : PluginLogRun::kRoots) {
            if (other == row.root) continue;
            EXPECT_FALSE(logging_tests::Exists(run.Folder(other) + L"\\Quorvex"))
                << "a log folder below " << static_cast<int>(other);
        }
    }
}

// The same with a real token where the platform can make one: the child runs with this process's
// token, Administrators kept for deny only, and the DLL's own calls see it.
TEST(PluginLogIdentity, AFilteredAdministratorsProcessLogsBelowItsUsersRoot) {
    qv::base::UniqueHandle filtered = testing_support::FilteredAdministratorToken(TokenPrimary);
    if (!filtered) GTEST_SKIP() << "no restricted token can be made here: " << GetLastError();
    if (!testing_support::AdministratorsDenyOnly(filtered.Get())) {
        GTEST_SKIP() << "the platform kept the Administrators group enabled in the restricted token";
    }
    PluginLogRun run;
    const ChildResult child =
        run.Run(L"load create mutexes destroy", run.LogFile(PluginLogRun::UserRootPath), filtered.Get());
    ASSERT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(child.output, "mutex global 1 local 0\n");
    EXPECT_EQ(run.Bodies(PluginLogRun::UserRootPath).size(), 4u);
    EXPECT_FALSE(logging_tests::Exists(run.Folder(PluginLogRun::MachineRootPath) + L"\\Quorvex"));
}

TEST(PluginLogIdentity, ARealLowIntegrityProcessLogsInItsOwnFolder) {
    qv::base::UniqueHandle low = testing_support::LowIntegrityToken();
    if (!low) GTEST_SKIP() << "no Low-integrity token can be made here: " << GetLastError();
    PluginLogRun run;
    const ChildResult child =
        run.Run(L"integrity load create mutexes destroy", run.LogFile(PluginLogRun::LowAppData), low.Get());
    ASSERT_EQ(child.exitCode, 0) << child.output;
    unsigned long integrity = 0;
    ASSERT_EQ(std::sscanf(child.output.c_str(), "integrity %lx", &integrity), 1) << child.output;
    if (integrity != SECURITY_MANDATORY_LOW_RID) {
        GTEST_SKIP() << "the platform started the process at integrity 0x" << std::hex << integrity
                     << ", not Low (Wine has no Low integrity); the Low persona of "
                        "TheTokenChoosesTheRootTheFileAndTheMutex stands for it";
    }
    EXPECT_THAT(child.output, ::testing::EndsWith("mutex global 0 local 1\n"));
    EXPECT_EQ(run.Bodies(PluginLogRun::LowAppData).size(), 4u);
}

}  // namespace
