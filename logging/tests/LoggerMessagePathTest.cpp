/*
 * Tests how a log call becomes a finished line, using loggers that deliver their lines to a
 * CapturedLog, which also counts the contexts created and initialised. A message first passes the
 * level check, which may refresh the configuration, then is formatted and put behind time stamp,
 * ids, level mark and tag. The helpers Messages and AfterIds strip the frame and the parts that
 * vary, so that the rest can be compared exactly. A log must be opened before it accepts messages,
 * and its CapturedLog has to outlive the logger, whose destructor may write one more marker.
 */
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogLevels.h"
#include "logging/LogLine.h"
#include "logging/QvZrbLog.h"
#include "logging/tests/CapturingLogger.h"
#include "logging/tests/ExampleTime.h"

using testing_support::CapturedLog;
using testing_support::CapturingLogger;
using namespace QvZrbLogging;

namespace {

// Lines after the empty line and the started marker that every started log begins with.
std::vector<std::string> Messages(CapturedLog& log) {
    // Drops the started and the ended marker, which share the text "***  LOGGING". The auto-closed
    // marker reads "***  LOG AUTO-CLOSED" and would stay in the result, while a message that
    // contained the shared text would be lost.
    std::vector<std::string> result;
    for (const std::string& line : log.Lines()) {
        if (line == "\r\n" || line.find("***  LOGGING") != std::string::npos) continue;
        result.push_back(line);
    }
    return result;
}

// The part of a line after "[pid.tid] ".
std::string AfterIds(const std::string& line) {
    // Cuts at the first "] ", so brackets later in the message do no harm. "... [1f3c.0a44]  I: T:
    // x" gives " I: T: x": one of the two blanks belongs to the mark. The line end is kept, and a
    // line without ids gives an empty string.
    std::size_t at = line.find("] ");
    return at == std::string::npos ? std::string() : line.substr(at + 2);
}

// Turns variable arguments into the va_list that LogVW takes, so a test can choose the tag freely,
// null included. The format has to stay the last named parameter, because va_start begins after
// it.
void LogTagW(Logger& logger, int level, const char* tag, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    logger.LogVW(level, tag, format, args);
    va_end(args);
}

void LogTagA(Logger& logger, int level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logger.LogVA(level, tag, format, args);
    va_end(args);
}

class MessagePath : public ::testing::Test {
protected:
    void Open(int level, std::uint32_t flags = 0) { logger.OpenW(nullptr, L"Product", L"component", level, flags); }

    // Declared before the logger that refers to it, and so destroyed after it.
    CapturedLog log;
    CapturingLogger logger{log};
};

// Holds only while no earlier test in the same process has opened the process-wide logger. Level 0
// passes even without a log, while level 1 does not.
TEST(ProcessLogger, BeforeAnyOpenNothingIsEnabled) {
    EXPECT_FALSE(QvZrbLogIsEnabled(LogLevelFatal));
    EXPECT_TRUE(QvZrbLogIsEnabled(0));
    EXPECT_EQ(QvZrbLogGetLogger(), QvZrbLogGetLogger());
}

TEST_F(MessagePath, NothingIsWrittenBeforeOpen) {
    EXPECT_FALSE(logger.IsEnabled(LogLevelFatal));
    logger.LogW(LogLevelFatal, L"dropped");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(log.contextsCreated, 0);
}

TEST_F(MessagePath, ThresholdDecidesAndUnknownLevelsGetBlankMark) {
    Open(LogLevelInfo);
    // Runs past both ends of the known levels. The check is level <= threshold, so -1 and 0 pass
    // at threshold 4 and get a blank mark, while 5, 6 and 7 are dropped.
    for (int level = -1; level <= 7; ++level) LogTagW(logger, level, "T", L"level %d", level);

    std::vector<std::string> expected = {"  : T: level -1", "  : T: level 0", "*F: T: level 1",
                                         "*E: T: level 2",  ".W: T: level 3", " I: T: level 4"};
    std::vector<std::string> actual;
    // The last two characters are the CR LF that ends each line.
    for (const std::string& line : Messages(log)) actual.push_back(AfterIds(line).substr(0, AfterIds(line).size() - 2));
    EXPECT_EQ(actual, expected);
}

TEST_F(MessagePath, StartedLogBeginsWithEmptyLineAndMarkerAtInfo) {
    Open(LogLevelInfo);
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\r\n");
    EXPECT_THAT(lines[1], ::testing::HasSubstr("]  I: ***  LOGGING STARTED  *** (UTC"));
    EXPECT_EQ(log.initializeCalls, 1);
}

TEST_F(MessagePath, LineLayout) {
    Open(LogLevelDebug);
    // The width 02 is a minimum: 2 is padded to 02, but 352 keeps its three digits.
    LogTagW(logger, LogLevelInfo, "KIV2DNS::KIV2DNS", L"Version: %02u.%02u.%02u.%02u (%hs)", 2u, 2u, 28u, 352u,
            "abc1234");
    // A null tag and an empty one must both leave out the separator, so the message follows the
    // mark directly.
    LogTagW(logger, LogLevelDebug, nullptr, L"no tag");
    LogTagW(logger, LogLevelDebug, "", L"empty tag");

    std::vector<std::string> lines = Messages(log);
    ASSERT_EQ(lines.size(), 3u);
    const std::regex layout(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[[0-9a-f]{4,8}\.[0-9a-f]{4,8}\] (.*)\r\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, layout)) << lines[0];
    EXPECT_EQ(match[1].str(), " I: KIV2DNS::KIV2DNS: Version: 02.02.28.352 (abc1234)");
    ASSERT_TRUE(std::regex_match(lines[1], match, layout));
    EXPECT_EQ(match[1].str(), " D: no tag");
    ASSERT_TRUE(std::regex_match(lines[2], match, layout));
    EXPECT_EQ(match[1].str(), " D: empty tag");

    char ids[32];
    // The ids are hexadecimal, padded to at least four digits. They match because the test logs
    // from its own thread.
    std::snprintf(ids, sizeof ids, "[%04lx.%04lx]", GetCurrentProcessId(), GetCurrentThreadId());
    EXPECT_THAT(lines[0], ::testing::HasSubstr(ids));
}

TEST_F(MessagePath, PlatformFormatsOfTheMessages) {
    Open(LogLevelDebug);
    std::size_t size = 4096;
    LogTagW(logger, LogLevelDebug, "T", L"seqId:%u message:%u size:%zu", 7u, 8u, size);
    // In a 32-bit process %p prints eight upper-case digits without 0x, hence 000012AB below; a
    // 64-bit process would print sixteen.
    LogTagW(logger, LogLevelDebug, "T", L"Connected to KIV core: %p", reinterpret_cast<void*>(0x12ab));
    // In a wide format %s takes a wide string and %hs a narrow one; in the narrow format of the
    // next call %s is narrow and %ls wide. Swapping them would make the formatter read the
    // argument with the wrong character size.
    LogTagW(logger, LogLevelDebug, "T", L"%s|%hs|%d|%x", L"wide", "narrow", -5, 255u);
    LogTagA(logger, LogLevelDebug, "T", "%s|%ls", "narrow", L"wide");
    LogTagW(logger, LogLevelDebug, "T", L"caf\u00e9");

    std::vector<std::string> lines = Messages(log);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(AfterIds(lines[0]), " D: T: seqId:7 message:8 size:4096\r\n");
    EXPECT_EQ(AfterIds(lines[1]), " D: T: Connected to KIV core: 000012AB\r\n");
    EXPECT_EQ(AfterIds(lines[2]), " D: T: wide|narrow|-5|ff\r\n");
    EXPECT_EQ(AfterIds(lines[3]), " D: T: narrow|wide\r\n");
    EXPECT_EQ(AfterIds(lines[4]), " D: T: caf\xC3\xA9\r\n");
}

// The size counts the formatted message alone, without tag, time stamp or ids. 65535 is the
// largest that is written; from 65536 on an error line takes its place.
struct SizeCase {
    std::size_t characters;
    bool written;
};

class MessageSizes : public MessagePath, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MessageSizes, NarrowAndWideMessagesUpTo65535CharactersAreWrittenWhole) {
    const SizeCase& size = GetParam();
    Open(LogLevelDebug);
    std::string text(size.characters, 'x');
    LogTagA(logger, LogLevelDebug, "N", "%s", text.c_str());
    LogTagW(logger, LogLevelDebug, "W", L"%hs", text.c_str());

    std::vector<std::string> lines = Messages(log);
    ASSERT_EQ(lines.size(), 2u);
    if (size.written) {
        EXPECT_EQ(AfterIds(lines[0]), " D: N: " + text + "\r\n");
        EXPECT_EQ(AfterIds(lines[1]), " D: W: " + text + "\r\n");
    } else {
        // The replacement has level 2 and no tag, whatever the level and tag of the message were.
        // It quotes the format and not the expanded text, which keeps it short.
        EXPECT_EQ(AfterIds(lines[0]), "*E: QV_ZRB_LOG failure: too large message. Format: %s\r\n");
        EXPECT_EQ(AfterIds(lines[1]), "*E: QV_ZRB_LOG failure: too large message. Format: %hs\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, MessageSizes,
                         ::testing::Values(SizeCase{0, true}, SizeCase{2047, true}, SizeCase{2048, true},
                                           SizeCase{65535, true}, SizeCase{65536, false}, SizeCase{200000, false}));

// The message itself is level 1 and would pass, but the replacement line is level 2 and threshold
// 1 drops it. The result is no line at all, not a shortened one.
TEST_F(MessagePath, TooLargeLineNeedsLevel2ToPass) {
    Open(LogLevelFatal);
    std::string text(70000, 'x');
    LogTagA(logger, LogLevelFatal, "N", "%s", text.c_str());
    EXPECT_TRUE(Messages(log).empty());
}

TEST(TagPrefix, IsThePureFunctions) {
    // The rules themselves are tested with LogTagPrefix (LogLineTest.cpp), on Windows and natively.
    const char* const tags[] = {"`anonymous-namespace'::Worker::<lambda_7f3a91>::operator ()", "Worker::Run", "",
                                nullptr};
    for (const char* tag : tags) {
        // A null tag is replaced before streaming, because a null char pointer must not be passed
        // to the stream.
        EXPECT_EQ(LoggerWin::TagPrefix(tag), LogTagPrefix(tag)) << (tag ? tag : "(null)");
    }
}

TEST(LineFormat, EightDigitIdsFitTheLineBuffer) {
    for (const logging_tests::ExampleLine& example : logging_tests::kExampleLines) {
        EXPECT_EQ(LoggerWin::FormatLine(logging_tests::ExampleSystemTime(), example.processId, example.threadId,
                                        example.mark, example.prefix, example.message),
                  example.line);
    }
}

TEST_F(MessagePath, LastErrorIsKeptWhetherWrittenOrNot) {
    Open(LogLevelInfo);
    // The error code is set right before each call and read right after it, so that nothing else
    // can change it between the two. The four rounds cover a written line, a suppressed one, one
    // that is too large, and flush with close.
    SetLastError(1234);
    LogTagW(logger, LogLevelInfo, "T", L"written");
    EXPECT_EQ(GetLastError(), 1234u);
    SetLastError(4321);
    LogTagW(logger, LogLevelDebug, "T", L"suppressed");
    EXPECT_EQ(GetLastError(), 4321u);
    SetLastError(77);
    LogTagA(logger, LogLevelInfo, "T", "%s", std::string(70000, 'x').c_str());
    EXPECT_EQ(GetLastError(), 77u);
    SetLastError(55);
    logger.Flush();
    logger.Close();
    EXPECT_EQ(GetLastError(), 55u);
}

// The date takes ten characters and a blank follows, so the hour is at 11: "2020-10-15
// 09:04:07.118" gives 9.
int ParseHour(const std::string& line) { return std::stoi(line.substr(11, 2)); }

TEST(MarkerLines, LocalAndUtcTimeStamps) {
    TIME_ZONE_INFORMATION zone{};
    DWORD kind = GetTimeZoneInformation(&zone);
    // Windows defines the bias as UTC minus local time, so the sign is turned round. A Bias of -60
    // with a DaylightBias of -60 gives an offset of 120 in summer, printed as +2:00.
    int offset = kind == TIME_ZONE_ID_DAYLIGHT ? -(zone.Bias + zone.DaylightBias) : -(zone.Bias + zone.StandardBias);
    char expectedZone[32];
    std::snprintf(expectedZone, sizeof expectedZone, "%+02d:%02d", offset / 60, offset % 60);
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));

    for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(LogFlagUtc)}) {
        CapturedLog log;
        {
            CapturingLogger logger(log);
            logger.OpenW(nullptr, L"P", L"c", LogLevelInfo, flags);
            SYSTEMTIME now;
            if (flags & LogFlagUtc)
                GetSystemTime(&now);
            else
                GetLocalTime(&now);
            LogTagW(logger, LogLevelInfo, "T", L"now");
            std::vector<std::string> lines = log.Lines();
            ASSERT_EQ(lines.size(), 3u);
            char marker[128];
            if (flags & LogFlagUtc) {
                std::snprintf(marker, sizeof marker,
                              "***  LOGGING STARTED  *** (UTC+00:00, local:%s, session: 0x%lx)\r\n", expectedZone,
                              session);
            } else {
                std::snprintf(marker, sizeof marker, "***  LOGGING STARTED  *** (UTC%s, session: 0x%lx)\r\n",
                              expectedZone, session);
            }
            EXPECT_EQ(AfterIds(lines[1]), std::string(" I: ") + marker);
            EXPECT_EQ(ParseHour(lines[2]), now.wHour) << lines[2];
            // The time stamp is 23 characters long: the point before the milliseconds is at 19,
            // and the blank after them at 23.
            EXPECT_EQ(lines[2].substr(19, 1), ".");
            EXPECT_EQ(lines[2].substr(23, 1), " ");
        }
    }
}

TEST_F(MessagePath, CloseAndDestructionMarkers) {
    {
        CapturedLog closed;
        {
            CapturingLogger other(closed);
            other.OpenW(nullptr, L"P", L"c", LogLevelInfo, 0);
            other.Close();
            // Lost, as the log is closed. Three lines in all also show that the destructor adds no
            // marker after Close.
            LogTagW(other, LogLevelInfo, "T", L"after close");
        }
        std::vector<std::string> lines = closed.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(AfterIds(lines[2]), " I: ***  LOGGING ENDED  ***\r\n");
    }
    CapturedLog unclosed;
    {
        CapturingLogger other(unclosed);
        other.OpenW(nullptr, L"P", L"c", LogLevelInfo, 0);
    }
    // Read only after the block above has ended, since the marker is written by the logger's
    // destructor.
    std::vector<std::string> lines = unclosed.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(AfterIds(lines[2]), " I: ***  LOG AUTO-CLOSED ***\r\n");
}

TEST_F(MessagePath, SecondOpenKeepsTheFirstLog) {
    Open(LogLevelInfo);
    logger.OpenW(nullptr, L"Other", L"other", LogLevelVerbose, LogFlagUtc);
    // The second open is ignored as a whole: no new context, the old product name, and level 4
    // instead of 6.
    EXPECT_EQ(log.contextsCreated, 1);
    EXPECT_EQ(log.product, L"Product");
    EXPECT_FALSE(logger.IsEnabled(LogLevelDebug));
}

TEST_F(MessagePath, ReopenAfterCloseStartsANewLog) {
    Open(LogLevelInfo);
    logger.Close();
    Open(LogLevelInfo);
    EXPECT_EQ(log.contextsCreated, 2);
    EXPECT_EQ(log.initializeCalls, 2);
}

TEST_F(MessagePath, DebugMarkerFlagHidesMarkersAtInfo) {
    Open(LogLevelInfo, LogFlagDebugMarkerLines);
    LogTagW(logger, LogLevelInfo, "T", L"message");
    logger.Close();
    std::vector<std::string> lines = log.Lines();
    // Started marker, ended marker and empty line are all missing, because the flag lowers them to
    // level 5.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::HasSubstr("T: message"));

    CapturedLog debugLog;
    CapturingLogger debugLogger(debugLog);
    debugLogger.OpenW(nullptr, L"P", L"c", LogLevelDebug, LogFlagDebugMarkerLines);
    ASSERT_EQ(debugLog.Lines().size(), 2u);
    EXPECT_THAT(debugLog.Lines()[1], ::testing::HasSubstr("]  D: ***  LOGGING STARTED"));
}

TEST_F(MessagePath, DeferredStartWaitsForTheFirstLevelCheck) {
    Open(LogLevelInfo, LogFlagDeferredStart);
    // The open creates the context but leaves its initialisation, and with it the marker, to the
    // first level check.
    EXPECT_EQ(log.contextsCreated, 1);
    EXPECT_EQ(log.initializeCalls, 0);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(logger.IsEnabled(LogLevelInfo));
    EXPECT_EQ(log.initializeCalls, 1);
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(MessagePath, DeferredStartAfterALevelQueryStartsOnTheNextCheck) {
    EXPECT_FALSE(logger.IsEnabled(LogLevelFatal));  // refreshes a logger without a log
    Open(LogLevelInfo, LogFlagDeferredStart);
    EXPECT_EQ(log.initializeCalls, 0);
    LogTagW(logger, LogLevelInfo, "T", L"first line");
    EXPECT_EQ(log.initializeCalls, 1) << "the open must make the next level check refresh";
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "\r\n");
    EXPECT_THAT(lines[1], ::testing::HasSubstr("***  LOGGING STARTED  ***"));
    EXPECT_EQ(AfterIds(lines[2]), " I: T: first line\r\n");
}

TEST_F(MessagePath, LastErrorSurvivesTheRefresh) {
    Open(LogLevelInfo);
    // A refresh is due once more than 60000 milliseconds have passed, so the next call does the
    // extra work that could overwrite the error code.
    logger.now += 60001;
    SetLastError(4321);
    LogTagW(logger, LogLevelInfo, "T", L"first call after a minute");
    EXPECT_EQ(log.initializeCalls, 2) << "the call ran the refresh";
    EXPECT_EQ(GetLastError(), 4321u);
    logger.now += 60001;
    SetLastError(4322);
    EXPECT_TRUE(logger.IsEnabled(LogLevelInfo));
    EXPECT_EQ(GetLastError(), 4322u);
}

TEST_F(MessagePath, ConfigurationIsReadAgainAfterAMinute) {
    Open(LogLevelInfo);
    // Stands for a changed configuration, which the logger sees only when the context is
    // initialised again. At exactly 60000 it still uses level 4; one millisecond later it reads
    // level 5.
    log.configuredLevel = LogLevelDebug;
    logger.now += 60000;
    EXPECT_FALSE(logger.IsEnabled(LogLevelDebug)) << "refreshed too early";
    logger.now += 1;
    EXPECT_TRUE(logger.IsEnabled(LogLevelDebug));
    EXPECT_EQ(log.initializeCalls, 2);
    EXPECT_EQ(log.Lines().size(), 2u) << "one started marker per context";
}

TEST_F(MessagePath, ConcurrentLinesStayWhole) {
    Open(LogLevelInfo);
    constexpr int kThreads = 8, kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes t while earlier threads
        // are still running.
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i) LogTagW(logger, LogLevelInfo, "Worker", L"thread %d line %d", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> lines = Messages(log);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    // Text mixed in from another thread would break the pattern. It allows one digit for the
    // thread, which is enough for numbers 0 to 7 but not for more than ten threads.
    const std::regex whole(R"(^.{23} \[[0-9a-f]{4,8}\.[0-9a-f]{4,8}\]  I: Worker: thread \d line \d+\r\n$)");
    for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
