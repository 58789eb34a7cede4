// The logging library when memory runs out: this program's operator new fails where a test says
// (tests/support/FailingAllocation.h). Every entry point returns, the caller's last-error code
// survives, a line that cannot be made is lost whole, and the log goes on once memory is back.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "logging/FileContext.h"
#include "logging/LogLevels.h"
#include "logging/QvZrbLog.h"
#include "logging/tests/LogTestSupport.h"
#include "tests/support/FailingAllocation.h"

using namespace QvZrbLogging;
using logging_tests::LineBodies;
using logging_tests::PrivateHives;
using logging_tests::ReadWholeFile;
using logging_tests::SplitLines;
using logging_tests::TempFolder;
using logging_tests::WriteFileBytes;
using testing_support::AllocationFault;
using testing_support::AllocationFaults;
using testing_support::ExhaustedMemory;

namespace {

constexpr DWORD kCallersError = 0x2A2A;
const char kEarlier[] = "2020-01-01 00:00:00.000 [0001.0001]  I: an earlier process's line\r\n";
const char kStarted[] = R"( I: \*\*\*  LOGGING STARTED  \*\*\* \(UTC[-+][0-9]+:-?[0-9]+, session: 0x[0-9a-f]+\))";
const char kEnded[] = " I: ***  LOGGING ENDED  ***";

MATCHER_P(Matches, pattern, std::string("matches ") + pattern) { return std::regex_match(arg, std::regex(pattern)); }

std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The process-wide logger's log below a root of the test's own, which already holds a line of an
// earlier process.
class ExhaustedMemoryLog : public ::testing::Test {
protected:
    void SetUp() override { UseFreshRoot(); }
    void TearDown() override { QvZrbLogClose(); }

    void UseFreshRoot() {
        root = std::make_unique<TempFolder>();
        hives.SetMachineRoot(root->Path());
        std::wstring folder = root->Path();
        for (const wchar_t* level : {L"\\Quorvex", L"\\Log", L"\\KIV"}) {
            folder += level;
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
        }
        WriteFileBytes(Log(), kEarlier);
    }
    std::wstring Log() const { return root->Path() + L"\\Quorvex\\Log\\KIV\\dns.log"; }
    // A file context of the plug-in's log below a fresh root, not yet initialised.
    std::unique_ptr<FileContext> FreshContext() {
        UseFreshRoot();
        return std::make_unique<FileContext>(new FileSystem::Path, L"", L"KIV", L"dns", LogLevelInfo, 0);
    }
    static void Open() { QvZrbLogOpenNsW(nullptr, L"KIV", L"dns", LogLevelInfo, 0); }

    // What the log holds after the earlier process's line, which must be unchanged; every line
    // must be whole.
    std::vector<std::string> LoggedBodies() const {
        const std::string bytes = ReadWholeFile(Log());
        EXPECT_EQ(bytes.compare(0, sizeof kEarlier - 1, kEarlier), 0) << "the earlier line changed:\n" << bytes;
        for (const std::string& line : SplitLines(bytes)) {
            EXPECT_TRUE(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) << "torn: " << line;
        }
        std::vector<std::string> bodies = LineBodies(bytes);
        if (!bodies.empty()) bodies.erase(bodies.begin());
        return bodies;
    }

    PrivateHives hives;
    std::unique_ptr<TempFolder> root;
    logging_tests::HeldLock held;
};

struct EntryCall {
    const char* name;
    std::function<void()> call;
};

std::vector<EntryCall> EveryEntryPoint() {
    return {
        {"QvZrbLogTagW", [] { QvZrbLogTagW(LogLevelInfo, "Test::Wide", L"wide %s %hs %d", L"text", "narrow", 7); }},
        {"QvZrbLogTagA", [] { QvZrbLogTagA(LogLevelInfo, "Test::Narrow", "narrow %s %d", "text", 7); }},
        {"QvZrbLogW", [] { QvZrbLogW(LogLevelError, L"untagged wide %d", 1); }},
        {"QvZrbLogA", [] { QvZrbLogA(LogLevelError, "untagged narrow %d", 1); }},
        {"QvZrbLogIsEnabled", [] { QvZrbLogIsEnabled(LogLevelInfo); }},
        {"QvZrbLogFlush", [] { QvZrbLogFlush(); }},
        {"QvZrbLogOpenNsW", [] { QvZrbLogOpenNsW(L"other", L"Other", L"other", LogLevelVerbose, 0); }},
        {"QvZrbLogOpenNsA", [] { QvZrbLogOpenNsA("other", "Other", "other", LogLevelVerbose, 0); }},
        {"QvZrbLogOpenW", [] { QvZrbLogOpenW(L"Other", L"other", LogLevelVerbose, 0); }},
        {"QvZrbLogOpenA", [] { QvZrbLogOpenA("Other", "other", LogLevelVerbose, 0); }},
    };
}

TEST_F(ExhaustedMemoryLog, EveryEntryPointReturnsKeepingTheLastErrorAndLosesOnlyItsOwnLine) {
    const std::vector<EntryCall> calls = EveryEntryPoint();
    Open();
    for (const EntryCall& entry : calls) {
        SCOPED_TRACE(entry.name);
        DWORD errors[2] = {};
        std::uint32_t attempts[2] = {};
        for (int round = 0; round < 2; ++round) {
            ExhaustedMemory exhausted;
            SetLastError(kCallersError);
            entry.call();
            errors[round] = GetLastError();
            attempts[round] = AllocationFaults::Seen();
        }
        EXPECT_EQ(errors[0], kCallersError);
        EXPECT_EQ(errors[1], kCallersError);
        // A failure path that allocated again and again, or logged its own failure, would ask
        // for more each time.
        EXPECT_EQ(attempts[0], attempts[1]);
        EXPECT_LE(attempts[0], 4u);
    }
    QvZrbLogTagW(LogLevelInfo, "Test::After", L"memory is back");
    QvZrbLogClose();
    EXPECT_THAT(LoggedBodies(),
                ::testing::ElementsAre("", Matches(kStarted), " I: Test::After: memory is back", kEnded));
}

TEST_F(ExhaustedMemoryLog, CloseWithoutMemoryEndsTheLogAndTheNextOpenStartsANewOne) {
    Open();
    QvZrbLogTagW(LogLevelInfo, "Test::Before", L"first log");
    {
        ExhaustedMemory exhausted;
        SetLastError(kCallersError);
        QvZrbLogClose();
        EXPECT_EQ(GetLastError(), kCallersError);
    }
    Open();
    QvZrbLogTagW(LogLevelInfo, "Test::After", L"second log");
    QvZrbLogClose();
    EXPECT_THAT(LoggedBodies(), ::testing::ElementsAre("", Matches(kStarted), " I: Test::Before: first log", "",
                                                       Matches(kStarted), " I: Test::After: second log", kEnded));
}

// The process-wide logger is destroyed when the module is unloaded or the process ends, whatever
// memory is left then.
TEST_F(ExhaustedMemoryLog, LoggerDestroyedWithoutMemoryLeavesTheLogWhole) {
    auto logger = std::make_unique<logging_tests::ClockedLogger>();
    logger->OpenW(nullptr, L"KIV", L"dns", LogLevelInfo, 0);
    logger->LogA(LogLevelInfo, "before the end");
    {
        ExhaustedMemory exhausted;
        SetLastError(kCallersError);
        logger.reset();
        EXPECT_EQ(GetLastError(), kCallersError);
    }
    EXPECT_THAT(LoggedBodies(), ::testing::ElementsAre("", Matches(kStarted), " I: before the end"));
}

TEST_F(ExhaustedMemoryLog, OneFailedAllocationCostsOnlyTheCallItHit) {
    const struct {
        const char* name;
        std::function<void()> call;
        const char* line;  // what it writes, or null
    } steps[] = {
        {"open", [] { Open(); }, nullptr},
        {"line 1", [] { QvZrbLogTagW(LogLevelInfo, "Sweep::One", L"line %d", 1); }, " I: Sweep::One: line 1"},
        {"flush", [] { QvZrbLogFlush(); }, nullptr},
        {"line 2", [] { QvZrbLogTagA(LogLevelInfo, "Sweep::Two", "line %d", 2); }, " I: Sweep::Two: line 2"},
        {"close", [] { QvZrbLogClose(); }, nullptr},
    };
    constexpr std::size_t kSteps = sizeof steps / sizeof steps[0];
    std::uint32_t nth = 1;
    for (;; ++nth) {
        ASSERT_LT(nth, 5000u) << "the sweep does not end";
        SCOPED_TRACE("allocation " + std::to_string(nth));
        UseFreshRoot();
        DWORD errors[kSteps] = {};
        std::uint32_t seenAfter[kSteps] = {};
        std::uint32_t failed = 0;
        {
            AllocationFault fault(nth, 1);
            for (std::size_t step = 0; step < kSteps; ++step) {
                SetLastError(kCallersError);
                steps[step].call();
                errors[step] = GetLastError();
                seenAfter[step] = AllocationFaults::Seen();
            }
            failed = AllocationFaults::Failed();
        }
        if (failed == 0) break;  // the sequence asks for fewer allocations
        std::size_t hit = 0;
        while (seenAfter[hit] < nth) ++hit;
        SCOPED_TRACE(std::string("in ") + steps[hit].name);
        for (DWORD error : errors) EXPECT_EQ(error, kCallersError);

        Open();
        QvZrbLogTagW(LogLevelInfo, "Sweep::After", L"memory is back");
        QvZrbLogClose();
        const std::vector<std::string> bodies = LoggedBodies();
        EXPECT_EQ(Count(bodies, " I: Sweep::After: memory is back"), 1u);
        for (std::size_t step = 0; step < kSteps; ++step) {
            if (steps[step].line == nullptr) continue;
            // An open without memory may leave its log without file (the next open has one).
            const bool mayBeLost = step == hit || hit == 0;
            EXPECT_LE(Count(bodies, steps[step].line), 1u) << steps[step].line;
            EXPECT_GE(Count(bodies, steps[step].line), mayBeLost ? 0u : 1u) << steps[step].line;
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(nth, 10u) << "the sequence should need some allocations";
}

// The first preparation of the log folder, cut short for want of memory wherever that happens, is
// tried again by the next call, and the log is written.
TEST_F(ExhaustedMemoryLog, FolderPreparationCutShortIsPreparedAgain) {
    std::uint32_t nth = 1;
    for (;; ++nth) {
        ASSERT_LT(nth, 5000u) << "the sweep does not end";
        SCOPED_TRACE("allocation " + std::to_string(nth));
        auto context = FreshContext();
        bool threw = false;
        bool prepared = false;
        std::uint32_t failed = 0;
        {
            AllocationFault fault(nth, 0);
            try {
                prepared = context->Initialize(held);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            failed = AllocationFaults::Failed();
        }
        if (failed == 0) {
            EXPECT_TRUE(prepared);
            break;
        }
        EXPECT_TRUE(threw) << "a preparation without memory reports nothing but the exception";
        if (threw) {
            EXPECT_TRUE(context->Initialize(held)) << "not prepared again";
        }
        context->Write(held, "a line\r\n");
        context.reset();
        EXPECT_EQ(ReadWholeFile(Log()), std::string(kEarlier) + "a line\r\n");
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(nth, 5u);
}

// The lines that open a log are held for the line after them. One failed allocation anywhere in
// the write that joins them (the room for the line, the file's names) loses none of them and
// writes none twice: a line that cannot join goes alone after them, and held lines that cannot
// be written yet go with the next write.
TEST_F(ExhaustedMemoryLog, OneFailedAllocationInAJoinedWriteLosesNoHeldLine) {
    const std::string empty = "\r\n";
    const std::string marker = "2024-05-06 07:08:09.010 [0001.0002]  I: ***  LOGGING STARTED  ***\r\n";
    // Longer than the room held lines are given: joining it asks for more.
    const std::string first = std::string(2000, 'f') + "\r\n";
    const std::string after = "after\r\n";
    std::uint32_t nth = 1;
    for (;; ++nth) {
        ASSERT_LT(nth, 1000u) << "the sweep does not end";
        SCOPED_TRACE("allocation " + std::to_string(nth));
        auto context = FreshContext();
        ASSERT_TRUE(context->Initialize(held));
        context->HoldLines(held);
        context->Write(held, empty);
        context->Write(held, marker);
        context->EndHold(held);
        std::uint32_t failed = 0;
        {
            AllocationFault fault(nth, 1);
            context->Write(held, first);
            failed = AllocationFaults::Failed();
        }
        context->Write(held, after);
        context.reset();
        EXPECT_EQ(ReadWholeFile(Log()), kEarlier + empty + marker + first + after);
        if (failed == 0 || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(nth, 1u) << "joining the line should need memory";
}

}  // namespace
