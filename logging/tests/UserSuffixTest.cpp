// The user's SID in the log file's name (open flag 0x08), which only an elevated process takes:
// the Windows logger opened under tokens of other kinds (tests/support/TokenPersona.h: this
// program's token calls answer as that token would, since the platform here runs every process
// as an elevated administrator). Each row shows the file's folder and name and the write mutex.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/UniqueAny.h"
#include "logging/LogLevels.h"
#include "logging/tests/LogTestSupport.h"
#include "tests/support/ImportFaults.h"
#include "tests/support/TokenPersona.h"

using namespace QvZrbLogging;
using logging_tests::ClockedLogger;
using logging_tests::Exists;
using logging_tests::kLoggingKey;
using logging_tests::LogMutexName;
using logging_tests::PrivateHives;
using logging_tests::ReadWholeFile;
using logging_tests::TempFolder;
using testing_support::ImportFaults;
using testing_support::TokenPersona;

namespace {

enum class Root { Machine, User, Low };

struct Row {
    const char* what;
    const TokenPersona::Kind* kind;
    std::uint32_t flags;
    const char* failing;  // a token call that fails from its first call on, or null
    Root root;
    const wchar_t* file;  // the log file's name in <root>\Quorvex\Log\KIV
    bool localMutex;
};

const Row kRows[] = {
    {"LocalSystem with the flag", &TokenPersona::kLocalSystem, LogFlagUserSuffix, nullptr, Root::Machine,
     L"dns.S-1-5-18.log", false},
    {"LocalSystem without it", &TokenPersona::kLocalSystem, 0, nullptr, Root::Machine, L"dns.log", false},
    // Not elevated: the flag is ignored, and the per-user root is taken.
    {"an unelevated administrator with the flag", &TokenPersona::kUnelevatedAdministrator, LogFlagUserSuffix, nullptr,
     Root::User, L"dns.log", false},
    {"a Low process with the flag", &TokenPersona::kLowUser, LogFlagUserSuffix, nullptr, Root::Low, L"dns.log", true},
    // The SID cannot be had: the name keeps the separator, with nothing after it.
    {"LocalSystem whose SID cannot be converted", &TokenPersona::kLocalSystem, LogFlagUserSuffix,
     "ConvertSidToStringSidW", Root::Machine, L"dns..log", false},
    {"LocalSystem whose token cannot be opened", &TokenPersona::kLocalSystem, LogFlagUserSuffix, "OpenProcessToken",
     Root::Machine, L"dns..log", false},
};

class UserSuffix : public ::testing::Test {
protected:
    void SetUp() override {
        hives.SetMachineRoot(machine.Path());
        hives.SetUserString(kLoggingKey, L"RootPath", user.Path());
        hives.SetUserString(logging_tests::kShellFoldersKey, logging_tests::kLowAppDataValue, low.Path());
    }
    const TempFolder& RootOf(Root root) const {
        return root == Root::Machine ? machine : root == Root::User ? user : low;
    }

    PrivateHives hives;
    TempFolder machine, user, low;
};

TEST_F(UserSuffix, OnlyAnElevatedProcessNamesItsFileAfterItsUser) {
    ImportFaults faults(GetModuleHandleW(nullptr));
    ASSERT_TRUE(faults.Ready());
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        TokenPersona persona(faults, *row.kind);
        ASSERT_TRUE(persona.Ready());
        if (row.failing != nullptr) {
            ASSERT_TRUE(faults.Fail("ADVAPI32.dll", row.failing, ImportFaults::Plan::From(1)));
        }
        const std::wstring folder = RootOf(row.root).Path() + L"\\Quorvex\\Log\\KIV";
        const std::wstring file = folder + L"\\" + row.file;
        const std::wstring base = file.substr(0, file.size() - 4);
        {
            ClockedLogger logger;
            logger.OpenW(nullptr, L"KIV", L"dns", LogLevelInfo, row.flags);
            faults.ClearPlans();
            logger.LogA(LogLevelInfo, "%s", row.what);
            EXPECT_TRUE(
                qv::base::UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, LogMutexName(row.localMutex, base).c_str())))
                << "no mutex for " << (row.localMutex ? "Local" : "Global") << " names";
            EXPECT_FALSE(
                qv::base::UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, LogMutexName(!row.localMutex, base).c_str())));
            logger.Close();
        }
        EXPECT_NE(ReadWholeFile(file).find(std::string(" I: ") + row.what + "\r\n"), std::string::npos);
        for (Root other : {Root::Machine, Root::User, Root::Low}) {
            if (other != row.root) {
                EXPECT_FALSE(Exists(RootOf(other).Path() + L"\\Quorvex")) << "a log below another root";
            }
        }
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        qv::base::UniqueFindHandle search(FindFirstFileW((folder + L"\\*.log").c_str(), &found));
        for (bool more = search.IsValid(); more; more = FindNextFileW(search.Get(), &found) != FALSE) {
            names.push_back(found.cFileName);
        }
        EXPECT_EQ(names, std::vector<std::wstring>{row.file});
        testing_support::RemoveTree(RootOf(row.root).Path() + L"\\Quorvex");
    }
}

}  // namespace
