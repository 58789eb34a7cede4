// The level check that a suppressed call pays: the logger's quick check, which answers from the
// threshold alone while no refresh is due, and the entry points that use it. This program links
// its own accessor, so that the process-wide logger is one whose level checks it can count.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logging/LogLevels.h"
#include "logging/QvZrbLog.h"
#include "tests/CapturingLogger.h"

using testing_support::CapturedLog;
using testing_support::CapturingLogger;
using namespace QvZrbLogging;

namespace {

std::uint32_t SystemTick() { return static_cast<std::uint32_t>(GetTickCount64()); }

// A capturing logger that counts the level checks reaching IsSuppressed. With `systemClock` its
// refresh clock is the logger's own (the system's), otherwise the test's `now`.
class CountingLogger : public CapturingLogger {
public:
    explicit CountingLogger(CapturedLog& log, bool systemClock) : CapturingLogger(log), systemClock(systemClock) {}

    bool IsSuppressed(int level) override {
        ++checks;
        return CapturingLogger::IsSuppressed(level);
    }
    std::uint64_t TickCount() override { return systemClock ? LoggerWin::TickCount() : CapturingLogger::TickCount(); }

    bool systemClock;
    int checks = 0;
};

// The base logger's quick check with a window the test places.
class PlacedLogger : public Logger {
public:
    void OpenA(const char*, const char*, const char*, int, std::uint32_t) override {}
    void OpenW(const wchar_t*, const wchar_t*, const wchar_t*, int, std::uint32_t) override {}
    void Close() override {}
    void Flush() override {}
    void LogVW(int, const char*, const wchar_t*, va_list) override {}
    void LogVA(int, const char*, const char*, va_list) override {}
    bool IsSuppressed(int level) override {
        ++checks;
        return Logger::IsSuppressed(level);
    }

    void Allow(std::uint32_t from) { AllowQuickChecksFrom(from); }
    void Stop(std::uint32_t now) { StopQuickChecksAt(now); }
    void SetThreshold(int level) { threshold.exchange(level); }

    int checks = 0;
};

TEST(QuickCheck, WindowIsTheRefreshTickAndTheNext60000AcrossTheWrap) {
    struct Case {
        std::uint32_t from;
        std::uint32_t offset;  // now = from + offset, modulo 2^32
        bool open;
    } cases[] = {
        {1000, 0, true},
        {1000, 60000, true},
        {1000, 60001, false},
        {1000, 0xFFFFFFFFu, false},  // a tick read just before the refresh
        {1000, 0x80000000u, false},
        {0xFFFFFFF0u, 0, true},
        {0xFFFFFFF0u, 0x0F, true},
        {0xFFFFFFF0u, 0x10, true},  // now 0 after the wrap
        {0xFFFFFFF0u, 60000, true},
        {0xFFFFFFF0u, 60001, false},
        {0xFFFFFFF0u, 0xFFFFFFFFu, false},
        {0, 60000, true},
        {0, 60001, false},
        {0xFFFF0000u, 0x20000u, false},
    };
    for (const Case& c : cases) {
        const std::uint32_t until = c.from + Logger::kQuickCheckTicks;
        EXPECT_EQ(Logger::QuickCheckOpen(until, c.from + c.offset), c.open) << std::hex << c.from << " + " << c.offset;
    }
}

TEST(QuickCheck, ThresholdAnswersInsideTheWindowAndIsSuppressedOutside) {
    PlacedLogger logger;
    logger.SetThreshold(LogLevelInfo);
    const std::uint32_t from = 0xFFFFF000u;
    logger.Allow(from);
    EXPECT_TRUE(logger.IsSuppressedQuick(LogLevelDebug, from));
    EXPECT_FALSE(logger.IsSuppressedQuick(LogLevelInfo, from + 0x2000u));  // after the wrap
    EXPECT_EQ(logger.checks, 0);

    EXPECT_TRUE(logger.IsSuppressedQuick(LogLevelDebug, from + 60001u));
    EXPECT_TRUE(logger.IsSuppressedQuick(LogLevelDebug, from - 1u));
    EXPECT_EQ(logger.checks, 2);

    // Stopped: every tick near the stop, before or after it, reaches IsSuppressed.
    logger.Stop(from + 10u);
    for (std::uint32_t now : {from + 10u, from + 11u, from, from + 70000u, from - 60000u}) {
        EXPECT_FALSE(logger.IsSuppressedQuick(LogLevelInfo, now));
    }
    EXPECT_EQ(logger.checks, 7);
}

TEST(QuickCheck, WindowOpensOnlyWhenTheRefreshClockIsTheSystemClock) {
    CapturedLog systemLog;
    CountingLogger system(systemLog, true);
    system.OpenW(nullptr, L"P", L"c", LogLevelInfo, 0);
    system.checks = 0;
    EXPECT_TRUE(system.IsSuppressedQuick(LogLevelDebug, SystemTick()));
    EXPECT_FALSE(system.IsSuppressedQuick(LogLevelInfo, SystemTick()));
    EXPECT_EQ(system.checks, 0);

    CapturedLog replacedLog;
    CountingLogger replaced(replacedLog, false);
    replaced.now = GetTickCount64();  // even a replaced clock that agrees with the system's
    replaced.OpenW(nullptr, L"P", L"c", LogLevelInfo, 0);
    replaced.checks = 0;
    EXPECT_TRUE(replaced.IsSuppressedQuick(LogLevelDebug, SystemTick()));
    EXPECT_EQ(replaced.checks, 1);
    // The replaced clock still decides the refresh.
    replacedLog.configuredLevel = LogLevelDebug;
    replaced.now += 60001;
    EXPECT_FALSE(replaced.IsSuppressedQuick(LogLevelDebug, SystemTick()));
    EXPECT_EQ(replacedLog.initializeCalls, 2);
}

TEST(QuickCheck, CloseAndDeferredOpenSendTheNextCheckToTheRefresh) {
    CapturedLog log;
    CountingLogger logger(log, true);
    logger.OpenW(nullptr, L"P", L"c", LogLevelInfo, 0);
    logger.Close();
    logger.checks = 0;
    EXPECT_TRUE(logger.IsSuppressedQuick(LogLevelInfo + 1, SystemTick()));
    EXPECT_EQ(logger.checks, 1);

    logger.OpenW(nullptr, L"P", L"c", LogLevelInfo, LogFlagDeferredStart);
    const int initialized = log.initializeCalls;
    logger.checks = 0;
    EXPECT_FALSE(logger.IsSuppressedQuick(LogLevelInfo, SystemTick()));
    EXPECT_EQ(logger.checks, 1);
    EXPECT_EQ(log.initializeCalls, initialized + 1) << "the deferred log starts on the first check";
    EXPECT_TRUE(logger.IsSuppressedQuick(LogLevelDebug, SystemTick()));
    EXPECT_EQ(logger.checks, 1) << "and the threshold answers alone from then on";
}

// The process-wide logger of this program.
CapturedLog& ProcessLog() {
    static CapturedLog* log = new CapturedLog;  // outlives the logger's auto-close at exit
    return *log;
}

CountingLogger& ProcessLogger() {
    static CountingLogger logger(ProcessLog(), true);
    return logger;
}

TEST(EntryPoints, SuppressedCallsMakeNoVirtualCallWhileNoRefreshIsDue) {
    CountingLogger& logger = ProcessLogger();
    QvZrbLogOpenNsW(nullptr, L"P", L"c", LogLevelInfo, 0);
    logger.checks = 0;
    for (int i = 0; i < 100; ++i) {
        QvZrbLogTagW(LogLevelDebug, "T", L"suppressed %d", i);
        QvZrbLogTagA(LogLevelDebug, "T", "suppressed %d", i);
        QvZrbLogW(LogLevelVerbose, L"suppressed %d", i);
        QvZrbLogA(LogLevelVerbose, "suppressed %d", i);
    }
    EXPECT_EQ(logger.checks, 0);

    const std::size_t before = ProcessLog().Lines().size();
    QvZrbLogTagW(LogLevelInfo, "T", L"written");
    std::vector<std::string> lines = ProcessLog().Lines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().find(" I: T: written\r\n"), std::string::npos) << lines.back();
    QvZrbLogClose();
}

TEST(EntryPoints, ReplacedClockDrivesTheRefreshThroughTheEntryPoints) {
    CountingLogger& logger = ProcessLogger();
    logger.systemClock = false;
    logger.now = GetTickCount64();
    QvZrbLogOpenNsW(nullptr, L"P", L"c", LogLevelInfo, 0);
    const int initialized = ProcessLog().initializeCalls;
    ProcessLog().configuredLevel = LogLevelDebug;
    logger.now += 60000;
    QvZrbLogTagW(LogLevelDebug, "T", L"at one minute: dropped");
    EXPECT_EQ(ProcessLog().initializeCalls, initialized);
    logger.now += 1;
    QvZrbLogTagW(LogLevelDebug, "T", L"after one minute");
    EXPECT_EQ(ProcessLog().initializeCalls, initialized + 1);
    std::vector<std::string> lines = ProcessLog().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" D: T: after one minute\r\n"), std::string::npos) << lines.back();
    QvZrbLogClose();
    logger.systemClock = true;
}

}  // namespace

QvZrbLogging::Logger* QvZrbLogGetLogger() { return &ProcessLogger(); }
