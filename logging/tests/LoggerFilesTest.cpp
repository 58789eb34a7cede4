// The Windows logger with its real file context: what lands in the log file.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "logging/LogConfiguration.h"
#include "logging/LogLevels.h"
#include "logging/ProcessIdentity.h"
#include "base/UniqueAny.h"
#include "logging/tests/LogTestSupport.h"

using namespace QvZrbLogging;
using namespace qv::base;
using logging_tests::ClockedLogger;
using logging_tests::Exists;
using logging_tests::kLoggingKey;
using logging_tests::LineBodies;
using logging_tests::PrivateHives;
using logging_tests::ReadWholeFile;
using logging_tests::TempFolder;
using logging_tests::WriteFileBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A regular expression, since zone and session id differ between machines. The minutes may carry a
// minus sign of their own, as the remainder of a negative offset does.
const char kStarted[] = R"( I: \*\*\*  LOGGING STARTED  \*\*\* \(UTC[-+][0-9]+:-?[0-9]+, session: 0x[0-9a-f]+\))";
const char kStartedDebug[] = R"( D: \*\*\*  LOGGING STARTED  \*\*\* \(UTC[-+][0-9]+:-?[0-9]+, session: 0x[0-9a-f]+\))";
// gtest's own regular expressions are too simple here on Windows.
MATCHER_P(Matches, pattern, std::string("matches ") + pattern) { return std::regex_match(arg, std::regex(pattern)); }

const char kEnded[] = " I: ***  LOGGING ENDED  ***";
const char kAutoClosed[] = " I: ***  LOG AUTO-CLOSED ***";

// Gives each test a logger whose files land below a temporary root, which SetUp registers before
// the test body opens the log. Open passes the product KIV and the component dns; these two select
// both the file, Quorvex\Log\KIV\dns.log, and the registry key with its settings.
class LoggerFiles : public ::testing::Test {
protected:
    void SetUp() override { hives.SetMachineRoot(root.Path()); }

    void Open(ClockedLogger& target, int level, std::uint32_t flags = 0) {
        target.OpenW(nullptr, L"KIV", L"dns", level, flags);
    }
    // Logs "<level name>" at levels 1 to 6.
    static void LogEveryLevel(ClockedLogger& target) {
        const char* names[] = {"fatal", "error", "warning", "info", "debug", "verbose"};
        for (int level = LogLevelFatal; level <= LogLevelVerbose; ++level) target.LogA(level, "%s", names[level - 1]);
    }
    std::wstring Folder() const { return root.Path() + L"\\Quorvex\\Log\\KIV"; }
    std::wstring Log(const wchar_t* name = L"dns.log") const { return Folder() + L"\\" + name; }
    // Reads the file afresh on each call, even while the logger is still open. A started log gives
    // an empty first body, because an empty line precedes the started marker.
    std::vector<std::string> Bodies(const wchar_t* name = L"dns.log") const {
        return LineBodies(ReadWholeFile(Log(name)));
    }
    void SetLevel(DWORD level) { hives.SetMachineDword(std::wstring(kLoggingKey) + L"\\KIV\\dns", L"LogLevel", level); }

    // Members are destroyed in reverse order: first the logger, which may still write its
    // auto-closed marker, then the hives, then the folder. A logger declared above the folder
    // would outlive the place it writes to.
    TempFolder root;
    PrivateHives hives;
    ClockedLogger logger;
};

// ElementsAre checks number and order, so the missing debug and verbose lines show that levels 5
// and 6 are dropped at threshold 4. The markers pass because they are level 4 themselves.
TEST_F(LoggerFiles, LogIsFramedByTheStartedAndEndedMarkers) {
    Open(logger, LogLevelInfo);
    LogEveryLevel(logger);
    logger.Close();
    EXPECT_THAT(Bodies(),
                ElementsAre("", Matches(kStarted), "*F: fatal", "*E: error", ".W: warning", " I: info", kEnded));
}

TEST_F(LoggerFiles, DestructionWithoutCloseWritesTheAutoClosedMarker) {
    auto unclosed = std::make_unique<ClockedLogger>();
    Open(*unclosed, LogLevelInfo);
    unclosed->LogA(LogLevelInfo, "last");
    // The marker comes from the destructor, so the logger must be gone before the file is read.
    unclosed.reset();
    EXPECT_THAT(Bodies(), ElementsAre("", Matches(kStarted), " I: last", kAutoClosed));
}

TEST_F(LoggerFiles, CloseThenDestructionWritesNoAutoClosedMarker) {
    auto closed = std::make_unique<ClockedLogger>();
    Open(*closed, LogLevelInfo);
    closed->Close();
    closed.reset();
    EXPECT_THAT(Bodies(), ElementsAre("", Matches(kStarted), kEnded));
}

TEST_F(LoggerFiles, OpenAfterCloseStartsANewLogInTheSameFile) {
    Open(logger, LogLevelInfo);
    logger.LogA(LogLevelInfo, "first");
    logger.Close();
    logger.LogA(LogLevelInfo, "between");  // no file context: lost
    Open(logger, LogLevelInfo);
    logger.LogA(LogLevelInfo, "second");
    logger.Close();
    // The second open appends: the earlier lines stay, and an empty line divides the two logs.
    EXPECT_THAT(Bodies(),
                ElementsAre("", Matches(kStarted), " I: first", kEnded, "", Matches(kStarted), " I: second", kEnded));
}

TEST_F(LoggerFiles, ArgumentTextStaysOnItsLineAndShowsAsWritten) {
    Open(logger, LogLevelInfo);
    // The argument tries to begin a line of its own. Its CR and LF must come out as visible \r and
    // \n, or the text after them would look like a genuine entry.
    logger.LogW(LogLevelError, L"Unexpected json: %hs",
                "[1]\r\n2020-10-15 09:04:07.118 [1f3c.0a44]  I: KIV2DNS::KIV2DNS: forged");
    // The literal is split after \xBC because the c that follows is a hexadecimal digit and would
    // be read as part of the escape.
    logger.LogW(LogLevelInfo, L"list: %hs",
                "[\"b\xC3\xBC"
                "cher.example\"]");
    logger.LogA(LogLevelInfo, "user: %ls", L"J\u00fcrgen");
    logger.Close();
    EXPECT_THAT(Bodies(), ElementsAre("", Matches(kStarted),
                                      "*E: Unexpected json: [1]\\r\\n2020-10-15 09:04:07.118 [1f3c.0a44]  I: "
                                      "KIV2DNS::KIV2DNS: forged",
                                      " I: list: [\"b\xC3\xBC"
                                      "cher.example\"]",
                                      " I: user: J\xC3\xBCrgen", kEnded));
}

TEST_F(LoggerFiles, DeferredStartCreatesNothingUntilTheFirstLevelCheck) {
    const std::wstring mutexName = logging_tests::LogMutexName(false, Folder() + L"\\dns");
    Open(logger, LogLevelInfo, LogFlagDeferredStart);
    EXPECT_FALSE(Exists(root.Path() + L"\\Quorvex"));
    // OpenMutexW opens only a mutex that exists, so a null handle proves that none was created
    // yet.
    EXPECT_FALSE(UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str())));

    EXPECT_TRUE(logger.IsEnabled(LogLevelInfo));  // the first level check starts the log
    EXPECT_FALSE(logger.IsEnabled(LogLevelDebug));
    EXPECT_TRUE(UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str())));
    EXPECT_THAT(Bodies(), ElementsAre("", Matches(kStarted)));
    logger.LogA(LogLevelInfo, "message");
    logger.LogA(LogLevelDebug, "dropped");
    logger.Close();
    EXPECT_THAT(Bodies(), ElementsAre("", Matches(kStarted), " I: message", kEnded));
}

TEST_F(LoggerFiles, DeferredStartAfterALevelQueryStartsWithTheFirstLine) {
    EXPECT_FALSE(logger.IsEnabled(LogLevelInfo));  // before the open: refreshes a logger without a log
    Open(logger, LogLevelInfo, LogFlagDeferredStart);
    // The refresh above must not count for this log: if it did, the next one would be a minute
    // away and this line would find the log not started.
    logger.LogA(LogLevelInfo, "first");
    EXPECT_THAT(Bodies(), ElementsAre("", Matches(kStarted), " I: first"));
    logger.Close();
}

TEST_F(LoggerFiles, SecondOpenKeepsTheFirstSettings) {
    Open(logger, LogLevelInfo);
    // Each setting would show if it took effect: level 6 would let the debug line through, the
    // flags would change the frame, and the names would create other folders.
    logger.OpenW(L"other", L"Other", L"other", LogLevelVerbose, LogFlagDebugMarkerLines | LogFlagUtc);
    logger.LogA(LogLevelInfo, "info");
    logger.LogA(LogLevelDebug, "debug");
    logger.Close();
    EXPECT_THAT(Bodies(), ElementsAre("", Matches(kStarted), " I: info", kEnded));
    EXPECT_FALSE(Exists(root.Path() + L"\\Quorvex\\Log\\Other"));
    EXPECT_FALSE(Exists(root.Path() + L"\\Quorvex\\NS"));
}

TEST_F(LoggerFiles, DebugMarkerFlagHidesTheFrameBelowLevelFive) {
    // The flag moves the whole frame, empty line included, to level 5, which threshold 4 drops.
    Open(logger, LogLevelInfo, LogFlagDebugMarkerLines);
    logger.LogA(LogLevelInfo, "info");
    logger.Close();
    EXPECT_THAT(Bodies(), ElementsAre(" I: info"));
}

TEST_F(LoggerFiles, DebugMarkerFlagAtLevelFiveMarksTheFrameAsDebug) {
    Open(logger, LogLevelDebug, LogFlagDebugMarkerLines);
    logger.LogA(LogLevelDebug, "debug");
    logger.Close();
    EXPECT_THAT(Bodies(), ElementsAre("", Matches(kStartedDebug), " D: debug", " D: ***  LOGGING ENDED  ***"));
}

TEST_F(LoggerFiles, ChangedLevelTakesEffectOnTheFirstCallAfterAMinute) {
    // The logger takes its time from now, in milliseconds. The open refreshes at 1000000, so
    // 1060000 is still too early and 1060001 reads level 6. The next refresh needs more than
    // another 60000: at 1090001 level 6 still holds and the warning is written, at 1120002 level 2
    // is read and the warning is dropped.
    logger.now = 1000000;
    Open(logger, LogLevelInfo);
    logger.LogA(LogLevelVerbose, "before");
    SetLevel(LogLevelVerbose);
    logger.now += 60000;  // exactly a minute: not yet
    logger.LogA(LogLevelVerbose, "at one minute");
    logger.now += 1;
    logger.LogA(LogLevelVerbose, "after one minute");
    SetLevel(LogLevelError);
    logger.now += 30000;
    logger.LogA(LogLevelWarning, "half a minute later");
    logger.now += 30001;
    logger.LogA(LogLevelWarning, "a minute later");
    logger.LogA(LogLevelError, "error");
    logger.Close();
    // One started marker however often the configuration is read; the ended marker is level 4.
    EXPECT_THAT(Bodies(),
                ElementsAre("", Matches(kStarted), " V: after one minute", ".W: half a minute later", "*E: error"));
}

// Configurations that leave the logger working, with or without file.
struct ConfigurationCase {
    const char* name;
    void (*configure)(PrivateHives& hives, const std::wstring& root);
    // Bodies expected across dns.2.log, dns.1.log and dns.log, in that order.
    std::vector<std::string> expected;
    bool startedMarker;
};

// Levels are looked up from the most specific key outwards: component, product, then the logging
// key itself.
const std::wstring kProductKey = std::wstring(kLoggingKey) + L"\\KIV";
const std::wstring kComponentKey = kProductKey + L"\\dns";

void SetDword(PrivateHives& hives, const std::wstring& key, const wchar_t* name, DWORD value) {
    hives.SetMachineDword(key, name, value);
}

// Each case opens at level 4 and logs an error, an info and a debug line, so the debug line
// appears only if a configured level of 5 or more was accepted. A 6 stored as text or as a QWORD
// is ignored, and the level stays 4.
const ConfigurationCase kConfigurationCases[] = {
    {"LevelAsText",
     [](PrivateHives& hives, const std::wstring&) { hives.SetMachineString(kComponentKey, L"LogLevel", L"6"); },
     {"*E: error", " I: info", kEnded},
     true},
    {"LevelAsQword",
     [](PrivateHives& hives, const std::wstring&) {
         const unsigned long long value = 6;
         hives.SetMachine(kComponentKey, L"LogLevel", REG_QWORD, &value, sizeof(value));
     },
     {"*E: error", " I: info", kEnded},
     true},
    {"AbsentMarkerAtComponent",
     [](PrivateHives& hives, const std::wstring&) {
         // 0xFFFFFFFF counts as no value, so the search goes on to the product key and finds 5.
         SetDword(hives, kComponentKey, L"LogLevel", 0xFFFFFFFFu);
         SetDword(hives, kProductKey, L"LogLevel", 5);
     },
     {"*E: error", " I: info", " D: debug", kEnded},
     true},
    {"AbsentMarkerAtProduct",
     [](PrivateHives& hives, const std::wstring&) {
         // Skipped in the same way, which leaves the 2 of the top key. Only the error passes, as
         // both markers are level 4. In the next case the top key holds the absent value too, and
         // then nothing is written, although the open asked for level 4.
         SetDword(hives, kProductKey, L"LogLevel", 0xFFFFFFFFu);
         SetDword(hives, kLoggingKey, L"LogLevel", 2);
     },
     {"*E: error"},
     false},
    {"AbsentMarkerAtTheTopSilencesEverything",
     [](PrivateHives& hives, const std::wstring&) { SetDword(hives, kLoggingKey, L"LogLevel", 0xFFFFFFFFu); },
     {},
     false},
    {"ZeroKilobytes",
     [](PrivateHives& hives, const std::wstring&) { SetDword(hives, kProductKey, L"LogMaxSizeKB", 0); },
     {"*E: error", " I: info", kEnded},  // one line per file: the marker's file is gone
     false},
    {"FourGibibytesWrapToZero",
     [](PrivateHives& hives, const std::wstring&) { SetDword(hives, kLoggingKey, L"LogMaxSizeKB", 4194304); },
     {"*E: error", " I: info", kEnded},
     false},
    {"DebugOutput",
     [](PrivateHives& hives, const std::wstring&) { SetDword(hives, kComponentKey, L"DebugOutputLogging", 1); },
     {"*E: error", " I: info", kEnded},
     true},
};

class LoggerConfiguration : public LoggerFiles, public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(LoggerConfiguration, KeepsLoggingWhereTheRulesSay) {
    // Must come before the open, which reads the configuration at once unless the start is
    // deferred.
    GetParam().configure(hives, root.Path());
    EXPECT_NO_THROW({
        Open(logger, LogLevelInfo);
        logger.LogA(LogLevelError, "error");
        logger.LogA(LogLevelInfo, "info");
        logger.LogA(LogLevelDebug, "debug");
        logger.Close();
    });
    std::vector<std::string> bodies;
    // Oldest file first. With a limit of 0 each line gets its own file and the last three remain:
    // the error in dns.2.log, the info line in dns.1.log, the ended marker in dns.log. 4194304 KB
    // ends the same way, since times 1024 it is 2 to the 32nd, which is 0 in 32 bits.
    for (const wchar_t* name : {L"dns.2.log", L"dns.1.log", L"dns.log"}) {
        for (const std::string& body : Bodies(name)) bodies.push_back(body);
    }
    std::vector<std::string> messages;
    bool started = false;
    for (const std::string& body : bodies) {
        if (std::regex_match(body, std::regex(kStarted))) {
            started = true;
        } else if (!body.empty()) {
            messages.push_back(body);
        }
    }
    EXPECT_EQ(messages, GetParam().expected);
    EXPECT_EQ(started, GetParam().startedMarker);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoggerConfiguration, ::testing::ValuesIn(kConfigurationCases),
                         [](const ::testing::TestParamInfo<ConfigurationCase>& info) {
                             return std::string(info.param.name);
                         });

struct RootCase {
    const char* name;
    bool isAFile;
};

class UnusableRoot : public LoggerFiles, public ::testing::WithParamInterface<RootCase> {};

TEST_P(UnusableRoot, LoggerRunsWithoutFile) {
    const std::wstring bad = root / L"unusable";
    if (GetParam().isAFile) WriteFileBytes(bad, "file");
    hives.SetMachineRoot(bad);
    // Without a file, level checks still follow the level given to the open; only the lines are
    // lost.
    EXPECT_NO_THROW({
        Open(logger, LogLevelInfo);
        EXPECT_TRUE(logger.IsEnabled(LogLevelInfo));
        EXPECT_FALSE(logger.IsEnabled(LogLevelDebug));
        logger.LogA(LogLevelError, "lost");
        logger.Flush();
        logger.Close();
    });
    // The logger must neither create the missing folder nor remove the file in its way.
    EXPECT_EQ(Exists(bad), GetParam().isAFile);
    EXPECT_FALSE(Exists(root.Path() + L"\\Quorvex"));
}

INSTANTIATE_TEST_SUITE_P(Roots, UnusableRoot, ::testing::Values(RootCase{"Missing", false}, RootCase{"AFile", true}),
                         [](const ::testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

}  // namespace
