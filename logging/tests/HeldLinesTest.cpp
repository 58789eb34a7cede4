// Lines that belong together reach the file in one write: the lines that open a log and the line
// after them go under one hold of the write mutex, with the bytes that one write per line gives,
// also where the size limit rotates the file between two of them.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "logging/FileContext.h"
#include "logging/LogLevels.h"
#include "logging/tests/LogTestSupport.h"
#include "logging/tests/ReparsePointAtName.h"
#include "tests/support/ImportFaults.h"

using namespace QvZrbLogging;
using namespace logging_tests;
using testing_support::ImportFaults;

namespace {

const char kStarted[] = R"( I: \*\*\*  LOGGING STARTED  \*\*\* \(UTC[-+][0-9]+:-?[0-9]+, session: 0x[0-9a-f]+\))";
MATCHER_P(Matches, pattern, std::string("matches ") + pattern) { return std::regex_match(arg, std::regex(pattern)); }

// The three lines as the logger hands them over when a log starts: the empty line, the started
// marker and the caller's first line.
const std::string kEmpty = "\r\n";
const std::string kMarker = "2024-05-06 07:08:09.010 [0001.0002]  I: ***  LOGGING STARTED  *** (UTC+2:00, x)\r\n";
const std::string kFirst = "2024-05-06 07:08:09.011 [0001.0002]  I: KIV2DNS::KIV2DNS: Version: 02.02.28.352\r\n";
const wchar_t* const kGenerations[] = {L"dns.log", L"dns.1.log", L"dns.2.log"};
constexpr const char* kMissing = "(missing)";

class HeldLinesFixture : public ::testing::Test {
protected:
    void SetUp() override { hives.SetMachineRoot(root.Path()); }

    std::unique_ptr<FileContext> Started() {
        auto context = std::make_unique<FileContext>(new FileSystem::Path, L"", L"KIV", L"dns", LogLevelInfo, 0);
        EXPECT_TRUE(context->Initialize(held));
        return context;
    }
    void SetMaxSizeKB(DWORD kilobytes) {
        hives.SetMachineDword(std::wstring(kLoggingKey) + L"\\KIV", L"LogMaxSizeKB", kilobytes);
    }
    std::wstring Log(const wchar_t* name) const { return root.Path() + L"\\Quorvex\\Log\\KIV\\" + name; }
    // Every generation's bytes, a missing one as kMissing.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const wchar_t* name : kGenerations)
            files.push_back(Exists(Log(name)) ? ReadWholeFile(Log(name)) : kMissing);
        return files;
    }
    void RemoveFiles() const {
        for (const wchar_t* name : kGenerations) DeleteFileW(Log(name).c_str());
    }
    // The two opening lines handed over while held, then the hold ended.
    void HoldOpening(FileContext& context) const {
        context.HoldLines(held);
        context.Write(held, kEmpty);
        context.Write(held, kMarker);
        context.EndHold(held);
    }

    TempFolder root;
    PrivateHives hives;
    HeldLock held;
};

struct PieceCase {
    const char* name;
    DWORD maxSizeKB;
    std::size_t existing;  // bytes of dns.log before; 0: no file
    unsigned long writes;  // of the held lines
};

class HeldPieces : public HeldLinesFixture, public ::testing::WithParamInterface<PieceCase> {};

// The reference is one write per line, as the logger wrote them before it held any.
TEST_P(HeldPieces, GiveTheBytesOfOneWritePerLine) {
    const PieceCase& c = GetParam();
    SetMaxSizeKB(c.maxSizeKB);
    const std::string existing(c.existing, 'e');
    const auto prepare = [&] {
        RemoveFiles();
        if (c.existing != 0) WriteFileBytes(Log(L"dns.log"), existing.substr(0, c.existing - 2) + "\r\n");
    };
    {
        std::unique_ptr<FileContext> lineByLine = Started();  // the folder is made here
        prepare();
        for (const std::string* line : {&kEmpty, &kMarker, &kFirst}) lineByLine->Write(held, *line);
    }
    const std::vector<std::string> expected = Files();

    std::unique_ptr<FileContext> joined = Started();
    prepare();
    ImportFaults counted(GetModuleHandleW(nullptr));
    ASSERT_TRUE(counted.Ready());
    ASSERT_TRUE(counted.Count("KERNEL32.dll", "WaitForSingleObject"));
    ASSERT_TRUE(counted.Count("KERNEL32.dll", "WriteFile"));
    HoldOpening(*joined);
    EXPECT_EQ(counted.Calls("KERNEL32.dll", "WaitForSingleObject"), 0u) << "nothing written while held";
    joined->Write(held, kFirst);
    EXPECT_EQ(counted.Calls("KERNEL32.dll", "WaitForSingleObject"), 1u) << "one hold of the mutex";
    EXPECT_EQ(counted.Calls("KERNEL32.dll", "WriteFile"), c.writes);
    EXPECT_EQ(Files(), expected);
}

// kEmpty is 2 bytes, kMarker 81: files that reach a limit of 1,024 bytes before each piece.
INSTANTIATE_TEST_SUITE_P(Limits, HeldPieces,
                         ::testing::Values(PieceCase{"NoFile", 50, 0, 1}, PieceCase{"RoomForAll", 1, 100, 1},
                                           PieceCase{"FullBeforeTheEmptyLine", 1, 1024, 1},
                                           PieceCase{"FullBeforeTheMarker", 1, 1022, 2},
                                           PieceCase{"FullBeforeTheFirstLine", 1, 1024 - 2 - 81, 2},
                                           PieceCase{"OneByteShortOfFullBeforeTheFirstLine", 1, 1024 - 2 - 81 - 1, 1},
                                           PieceCase{"SmallestLimitNoFile", 0, 0, 2},
                                           PieceCase{"SmallestLimitAFile", 0, 5, 2}),
                         [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

// Held lines that no line follows reach the file all the same.
TEST_F(HeldLinesFixture, HeldLinesReachTheFileWithoutALineAfterThem) {
    const struct {
        const char* name;
        void (*release)(std::unique_ptr<FileContext>&, const FileContext::Held&);
    } cases[] = {
        {"written at once",
         [](std::unique_ptr<FileContext>& context, const FileContext::Held& held) { context->WriteHeldLines(held); }},
        {"flushed", [](std::unique_ptr<FileContext>& context, const FileContext::Held& held) { context->Flush(held); }},
        {"destroyed", [](std::unique_ptr<FileContext>& context, const FileContext::Held&) { context.reset(); }},
    };
    const std::string after = "a line after\r\n";
    for (const auto& c : cases) {
        RemoveFiles();
        std::unique_ptr<FileContext> context = Started();
        HoldOpening(*context);
        EXPECT_FALSE(Exists(Log(L"dns.log"))) << c.name;
        c.release(context, held);
        EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), kEmpty + kMarker) << c.name;
        const bool destroyed = !context;
        if (!destroyed) context->Write(held, after);
        context.reset();
        EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), kEmpty + kMarker + (destroyed ? "" : after))
            << c.name << ": written once";
    }
}

// A joined write that fails loses its lines as one line's failed write does, and they do not come
// back with a later line.
TEST_F(HeldLinesFixture, AFailedJoinedWriteLosesItsLinesOnce) {
    const struct {
        const char* name;
        const char* function;
        DWORD error;
    } cases[] = {
        {"the mutex not had", "WaitForSingleObject", ERROR_TIMEOUT},
        {"a full disk", "WriteFile", ERROR_DISK_FULL},
    };
    const std::string later = "a later line\r\n";
    for (const auto& c : cases) {
        RemoveFiles();
        std::unique_ptr<FileContext> context = Started();
        HoldOpening(*context);
        {
            ImportFaults faults(GetModuleHandleW(nullptr));
            ASSERT_TRUE(faults.Ready());
            ASSERT_TRUE(faults.Fail("KERNEL32.dll", c.function, ImportFaults::Plan::Nth(1, c.error))) << c.name;
            context->Write(held, kFirst);
            EXPECT_EQ(faults.FailureCount(), 1u) << c.name;
        }
        context->Write(held, later);
        context.reset();
        EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), later) << c.name;
    }
}

// Never written, never followed, rotated away: the lines go to a new file of the log's name.
TEST_F(HeldLinesFixture, ReparsePointAtTheLogsNameIsNeitherFollowedNorWritten) {
    using Seam = ReparsePointAtName;
    std::unique_ptr<FileContext> context = Started();
    WriteFileBytes(Log(L"dns.log"), "someone else's");
    {
        ImportFaults faults(GetModuleHandleW(nullptr));
        ASSERT_TRUE(faults.Ready());
        ASSERT_TRUE(Seam::Install(faults, L"\\dns.log"));
        context->Write(held, kFirst);
        context->Write(held, kMarker);
    }
    // The open refused, the check whether the name can be moved, the open of the new file.
    ASSERT_GE(Seam::Opens().size(), 3u);
    for (const DWORD flags : Seam::Opens())
        EXPECT_NE(flags & FILE_FLAG_OPEN_REPARSE_POINT, 0u) << "the name was followed";
    EXPECT_EQ(ReadWholeFile(Log(L"dns.1.log")), "someone else's") << "moved aside, unwritten";
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), kFirst + kMarker);
}

// Through the logger: the opening lines and the caller's first line reach the file in one write
// under one hold of the mutex, as the lines they always were.
TEST_F(HeldLinesFixture, AnOpenedLogsFirstLineTakesTheOpeningWithIt) {
    ClockedLogger logger;
    {
        ImportFaults counted(GetModuleHandleW(nullptr));
        ASSERT_TRUE(counted.Ready());
        ASSERT_TRUE(counted.Count("KERNEL32.dll", "WaitForSingleObject"));
        ASSERT_TRUE(counted.Count("KERNEL32.dll", "WriteFile"));
        logger.OpenW(nullptr, L"KIV", L"dns", LogLevelInfo, 0);
        EXPECT_FALSE(Exists(Log(L"dns.log"))) << "the opening waits for the first line";
        logger.LogA(LogLevelInfo, "the first line");
        EXPECT_EQ(counted.Calls("KERNEL32.dll", "WaitForSingleObject"), 1u);
        EXPECT_EQ(counted.Calls("KERNEL32.dll", "WriteFile"), 1u);
    }
    EXPECT_THAT(LineBodies(ReadWholeFile(Log(L"dns.log"))),
                ::testing::ElementsAre("", Matches(kStarted), " I: the first line"));
}

// An opening that no line follows waits no longer than the next refresh, which a level check
// runs a minute on.
TEST_F(HeldLinesFixture, AnOpeningWithoutALineIsWrittenByTheNextRefresh) {
    ClockedLogger logger;
    logger.now = 1000000;
    logger.OpenW(nullptr, L"KIV", L"dns", LogLevelInfo, 0);
    EXPECT_FALSE(logger.IsEnabled(LogLevelDebug));
    EXPECT_FALSE(Exists(Log(L"dns.log"))) << "no refresh yet";
    logger.now += 60001;
    EXPECT_FALSE(logger.IsEnabled(LogLevelDebug));
    EXPECT_THAT(LineBodies(ReadWholeFile(Log(L"dns.log"))), ::testing::ElementsAre("", Matches(kStarted)));
}

}  // namespace
