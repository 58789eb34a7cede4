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
#include "logging/tests/CapturingLogger.h"

using testing_support::CapturedLog;
using testing_support::CapturingLogger;
using namespace QvZrbLogging;

namespace {

std::uint64_t SystemTick() { return GetTickCount64(); }

// A capturing logger that counts the level checks reaching IsSuppressed. With `systemClock` its
// refresh clock is the system's tick count (`now` 0), otherwise the test's `now`.
class CountingLogger : public CapturingLogger {
public:
    explicit CountingLogger(CapturedLog& log, bool systemClock) : CapturingLogger(log) {
        if (systemClock) now = 0;
    }

    bool IsSuppressed(int level) override {
        ++checks;
        return CapturingLogger::IsSuppressed(level);
    }

    int checks = 0;
};

// A Windows logger with its own refresh clock (the system's tick count), whose level checks
// reaching IsSuppressed are counted.
class OwnClockLogger : public LoggerWin {
public:
    explicit OwnClockLogger(CapturedLog& log) : log(log) {}

    FileContext* CreateFileContext(const std::wstring&, const std::wstring& product, const std::wstring&, int level,
                                   std::uint32_t flags) override {
        log.configuredLevel = level;
        return new testing_support::CapturingContext(log, product, level, flags);
    }
    bool IsSuppressed(int level) override {
        ++checks;
        return LoggerWin::IsSuppressed(level);
    }

    int checks = 0;

private:
    CapturedLog& log;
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

    void Allow(std::uint64_t from) { AllowQuickChecksFrom(from); }
    void Stop() { StopQuickChecks(); }
    void SetThreshold(int level) { threshold.exchange(level); }

    int checks = 0;
};

TEST(QuickCheck, WindowIsTheRefreshTickAndTheNext60000AcrossTheLow32Bits) {
    constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
    struct Case {
        std::uint64_t from;
        std::int64_t offset;  // now = from + offset
        bool open;
    } cases[] = {
        {1000, 0, true},
        {1000, 60000, true},
        {1000, 60001, false},
        {1000, -1, false},  // a tick read just before the refresh
        {1000, -60000, false},
        {1000, 0x80000000, false},
        {kWrap - 60001, 0, true},  // the last window before the high word changes
        {kWrap - 60001, 60000, true},
        {kWrap - 60001, 60001, false},  // now 2^32: its low 32 bits are 0
        {kWrap - 60001, -1, false},
        {kWrap, 0, true},
        {kWrap, 60000, true},
        {kWrap, -1, false},
        {kWrap - 16, 0, false},  // a window across the change of the high word is never opened
        {kWrap - 16, 0x10, false},
        {kWrap - 60000, 0, false},
        {0, 60000, true},
        {0, 60001, false},
        {kWrap - 0x10000, 0x20000, false},
    };
    for (const Case& c : cases) {
        const Logger::QuickWindow window = Logger::QuickWindowFrom(c.from);
        EXPECT_EQ(Logger::QuickCheckOpen(window, c.from + static_cast<std::uint64_t>(c.offset)), c.open)
            << std::hex << c.from << " + " << c.offset;
    }
}

TEST(QuickCheck, ThresholdAnswersInsideTheWindowAndIsSuppressedOutside) {
    PlacedLogger logger;
    logger.SetThreshold(LogLevelInfo);
    const std::uint64_t from = 0xFFFF0000u;
    logger.Allow(from);
    EXPECT_TRUE(logger.IsSuppressedQuick(LogLevelDebug, from));
    EXPECT_FALSE(logger.IsSuppressedQuick(LogLevelInfo, from + 0xE000u));
    EXPECT_EQ(logger.checks, 0);

    EXPECT_TRUE(logger.IsSuppressedQuick(LogLevelDebug, from + 60001u));
    EXPECT_TRUE(logger.IsSuppressedQuick(LogLevelDebug, from - 1u));
    EXPECT_EQ(logger.checks, 2);

    // Stopped: every tick, before the window, inside it or after it, reaches IsSuppressed.
    logger.Stop();
    for (std::uint64_t now : {from + 10u, from + 11u, from, from + 70000u, from - 60000u, std::uint64_t{0}}) {
        EXPECT_FALSE(logger.IsSuppressedQuick(LogLevelInfo, now));
    }
    EXPECT_EQ(logger.checks, 8);
}

// A logger that nobody used for 49.7 days (2^32 ms) or a multiple of it, plus less than a minute:
// the window placed at the last refresh is long gone, so every check must reach IsSuppressed, which
// refreshes (a LogLevel stored meanwhile takes effect at once).
TEST(QuickCheck, WindowNeverOpensAgainAfterIdleSpellsOfWholeWrapsOfThe32BitTick) {
    constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
    PlacedLogger logger;
    logger.SetThreshold(LogLevelInfo);
    for (std::uint64_t from : {std::uint64_t{1000}, kWrap - 60001, 5 * kWrap + 0x7FFFFFFFu}) {
        logger.Allow(from);
        for (std::uint64_t wraps : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{255}}) {
            for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{16}, std::uint64_t{60000}}) {
                const std::uint64_t now = from + wraps * kWrap + offset;
                const int before = logger.checks;
                EXPECT_TRUE(logger.IsSuppressedQuick(LogLevelDebug, now));
                EXPECT_EQ(logger.checks, before + 1) << std::hex << "from " << from << " now " << now;
            }
        }
        // Inside the window itself the threshold still answers alone.
        const int before = logger.checks;
        EXPECT_TRUE(logger.IsSuppressedQuick(LogLevelDebug, from + 60000));
        EXPECT_FALSE(logger.IsSuppressedQuick(LogLevelInfo, from));
        EXPECT_EQ(logger.checks, before) << std::hex << "from " << from;
    }
}

TEST(QuickCheck, WindowOpensOnlyWhenTheRefreshClockSaysItIsTheSystemClock) {
    CapturedLog ownLog;
    OwnClockLogger own(ownLog);
    own.OpenW(nullptr, L"P", L"c", LogLevelInfo, 0);
    own.checks = 0;
    EXPECT_TRUE(own.IsSuppressedQuick(LogLevelDebug, SystemTick()));
    EXPECT_FALSE(own.IsSuppressedQuick(LogLevelInfo, SystemTick()));
    EXPECT_EQ(own.checks, 0) << "the logger's own clock is the system's tick count, and says so";

    CapturedLog systemLog;
    CountingLogger system(systemLog, true);
    system.OpenW(nullptr, L"P", L"c", LogLevelInfo, 0);
    system.checks = 0;
    EXPECT_TRUE(system.IsSuppressedQuick(LogLevelDebug, SystemTick()));
    EXPECT_FALSE(system.IsSuppressedQuick(LogLevelInfo, SystemTick()));
    EXPECT_EQ(system.checks, 0);

    CapturedLog replacedLog;
    CountingLogger replaced(replacedLog, false);
    replaced.now = GetTickCount64();  // even a clock that agrees with the system's, but does not say so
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
    logger.now = 0;  // the system's tick count again
}

}  // namespace

QvZrbLogging::Logger* QvZrbLogGetLogger() { return &ProcessLogger(); }
