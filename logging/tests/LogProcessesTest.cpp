// Several processes writing one log: whole lines, no duplicates, sizes within one line of the
// limit, no line lost but by rotation; and the plug-in's own log where the rules put it.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "logging/LogConfiguration.h"
#include "logging/ProcessIdentity.h"
#include "base/RegistryText.h"
#include "base/Text.h"
#include "base/UniqueAny.h"
#include "logging/tests/FaultingWriterLogger.h"
#include "logging/tests/LogTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestTokens.h"
#include "tests/support/Waiting.h"

using namespace QvZrbLogging;
using namespace qv::base;
using logging_tests::FileSize;
using logging_tests::kLoggingKey;
using logging_tests::LineBodies;
using logging_tests::LogWriterPath;
using logging_tests::PrivateHives;
using logging_tests::ReadWholeFile;
using logging_tests::SplitLines;
using logging_tests::StartGate;
using logging_tests::TempFolder;
using logging_tests::UniqueName;

namespace {

// All the writers of one case end within this bound, a slow machine too: reached only by a hang.
constexpr DWORD kAllWritersMs = testing_support::kWaitBoundMs;
// A writer's line: time stamp, ids, mark, tag, numbers and at most 59 letters, CR LF.
constexpr std::uint64_t kLongestLine = 160;

struct Child {
    UniqueHandle process;
    DWORD id = 0;
    DWORD expectedExit = 0;
};

Child Start(const std::wstring& arguments, HANDLE token = nullptr, HANDLE output = nullptr) {
    const std::wstring exe = LogWriterPath();
    testing_support::ChildStart how;
    how.output = output;
    how.token = token;
    testing_support::StartedChild started = testing_support::StartChild(L"\"" + exe + L"\" " + arguments, how);
    Child child;
    if (!started.process) {
        ADD_FAILURE() << "cannot start the writer: " << started.error;
        return child;
    }
    child.process = std::move(started.process);
    child.id = started.processId;
    return child;
}

// Waits for every child within one bound; a child still running then has hung and is ended.
void WaitForAll(std::vector<Child>& children) {
    const ULONGLONG deadline = GetTickCount64() + kAllWritersMs;
    for (Child& child : children) {
        if (!child.process) continue;
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(child.process.Get(), left) != WAIT_OBJECT_0) {
            TerminateProcess(child.process.Get(), 99);
            ADD_FAILURE() << "writer " << child.id << " hung";
            continue;
        }
        DWORD code = 0;
        GetExitCodeProcess(child.process.Get(), &code);
        EXPECT_EQ(code, child.expectedExit) << "writer " << child.id << " failed, crashed or missed its fault";
    }
}

struct WriterLine {
    int writer, thread, number;
    bool operator<(const WriterLine& other) const {
        return std::tie(writer, thread, number) < std::tie(other.writer, other.thread, other.number);
    }
};

// What the files of one log hold, checked line by line.
struct LogContents {
    std::vector<WriterLine> lines;  // in file order, oldest file first
    int started = 0, ended = 0, empty = 0;
};

const std::regex kWriterLine(
    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[[0-9a-f]{4,8}\.[0-9a-f]{4,8}\]  I: Writer: w(\d+) t(\d+) n(\d+) ([a-z]+)\r\n)");
const std::regex kMarkerLine(
    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[[0-9a-f]{4,8}\.[0-9a-f]{4,8}\]  I: \*\*\*  LOGGING (STARTED  \*\*\* \(UTC[^)]*\)|ENDED  \*\*\*)\r\n)");

// The payload the writer derives from its numbers (see LogWriterProcess.cpp).
bool PayloadIsWhole(const WriterLine& line, const std::string& payload) {
    const std::size_t length = 20 + static_cast<std::size_t>(line.writer * 7 + line.thread * 3 + line.number) % 40;
    const char letter = static_cast<char>('a' + (line.writer + line.thread + line.number) % 26);
    return payload == std::string(length, letter);
}

// Lines that are neither a writer's line nor a marker go to `torn` when it is given, and
// are failures otherwise.
LogContents Check(const std::wstring& basePath, std::uint32_t limit, std::vector<std::string>* torn = nullptr) {
    LogContents contents;
    for (const wchar_t* suffix : {L".2.log", L".1.log", L".log"}) {
        const std::string bytes = ReadWholeFile(basePath + suffix);
        const std::vector<std::string> lines = SplitLines(bytes);
        // Every line but the last was appended while the file was below the limit.
        if (!lines.empty()) {
            EXPECT_LT(bytes.size() - lines.back().size(), limit) << qv::base::Utf16ToUtf8(suffix);
        }
        for (const std::string& line : lines) {
            std::smatch match;
            if (line == "\r\n") {
                ++contents.empty;
            } else if (std::regex_match(line, match, kWriterLine)) {
                WriterLine parsed{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3])};
                EXPECT_TRUE(PayloadIsWhole(parsed, match[4])) << "torn line: " << line;
                contents.lines.push_back(parsed);
            } else if (std::regex_match(line, match, kMarkerLine)) {
                ++(match[1].str()[0] == 'S' ? contents.started : contents.ended);
            } else if (torn != nullptr) {
                torn->push_back(line);
            } else {
                ADD_FAILURE() << "not a whole line: \"" << line << "\"";
            }
        }
    }
    std::set<WriterLine> unique(contents.lines.begin(), contents.lines.end());
    EXPECT_EQ(unique.size(), contents.lines.size()) << "a line appears twice";
    return contents;
}

constexpr int kWriters = 4;
constexpr int kThreads = 4;

class SharedLog : public ::testing::Test {
protected:
    void SetUp() override {
        product = UniqueName(L"Stress");
        hives.SetMachineRoot(root.Path());
    }
    std::wstring BasePath() const { return root.Path() + L"\\Quorvex\\Log\\" + product + L"\\stress"; }
    void SetMaxSizeKB(DWORD kilobytes) {
        hives.SetMachineDword(std::wstring(kLoggingKey) + L"\\" + product, L"LogMaxSizeKB", kilobytes);
    }
    // The writers wait at the gate, so that they all find the log folder missing at one moment.
    Child Writer(int id, int threads, int lines, int pauseMs) {
        ++gated;
        return Start(L"stress \"" + hives.MachineKeyPath() + L"\" " + product + L" " + std::to_wstring(threads) + L" " +
                     std::to_wstring(lines) + L" " + std::to_wstring(pauseMs) + L" " + std::to_wstring(id) +
                     gate.Arguments());
    }
    // A writer that ends itself while it holds the write mutex (see FaultingWriterLogger.h).
    Child FaultWriter(const wchar_t* fault, int id, int lines) {
        ++gated;
        Child child = Start(L"fault \"" + hives.MachineKeyPath() + L"\" " + product + L" " + fault + L" " +
                            std::to_wstring(lines) + L" " + std::to_wstring(id) + gate.Arguments());
        child.expectedExit = logging_tests::kFaultExitCode;
        return child;
    }
    // Four writers of four threads rotate the 1 KB log many times, together with `others`, while
    // two writers log now and then, as services do, each quiet across many rotations. Checked:
    // every file stays within one line of its limit all along (a rotation that failed would let
    // the current file grow), and what is kept of each writer's lines is an unbroken run up to
    // its last line (only rotation loses lines, and it loses the oldest).
    void RotateManyTimes(std::vector<Child> others = {}) {
        constexpr int kLines = 150;
        constexpr int kQuietWriters = 2;
        constexpr int kQuietLines = 25;
        SetMaxSizeKB(1);
        std::vector<Child> children = std::move(others);
        for (int id = kWriters; id < kWriters + kQuietWriters; ++id)
            children.push_back(Writer(id, 1, kQuietLines, 20 + id));
        for (int id = 0; id < kWriters; ++id) children.push_back(Writer(id, kThreads, kLines, 0));
        std::atomic<bool> running{true};
        std::uint64_t largest = 0;
        std::thread watcher([&] {
            while (running.load()) {
                for (const wchar_t* suffix : {L".log", L".1.log", L".2.log"})
                    largest = std::max(largest, FileSize(BasePath() + suffix));
                Sleep(1);
            }
        });
        StartWriters();
        WaitForAll(children);
        running.store(false);
        watcher.join();
        EXPECT_LT(largest, 1024u + kLongestLine);

        LogContents contents = Check(BasePath(), 1024u);
        ASSERT_FALSE(contents.lines.empty());
        std::map<std::pair<int, int>, std::vector<int>> kept;
        for (const WriterLine& line : contents.lines) {
            if (line.writer < kWriters + kQuietWriters) kept[{line.writer, line.thread}].push_back(line.number);
        }
        for (const auto& entry : kept) {
            const std::vector<int>& numbers = entry.second;
            const int last = entry.first.first >= kWriters ? kQuietLines - 1 : kLines - 1;
            EXPECT_EQ(numbers.back(), last) << "writer " << entry.first.first << " thread " << entry.first.second;
            for (std::size_t index = 1; index < numbers.size(); ++index) {
                EXPECT_EQ(numbers[index], numbers[index - 1] + 1)
                    << "writer " << entry.first.first << " thread " << entry.first.second;
            }
        }
    }
    void StartWriters() { EXPECT_TRUE(gate.Release(gated)) << "not every writer reached the start gate"; }

    StartGate gate;
    int gated = 0;
    TempFolder root;
    PrivateHives hives;
    std::wstring product;
};

TEST_F(SharedLog, WithoutRotationNoLineIsLost) {
    constexpr int kLines = 150;
    SetMaxSizeKB(64 * 1024);
    std::vector<Child> children;
    for (int id = 0; id < kWriters; ++id) children.push_back(Writer(id, kThreads, kLines, 0));
    StartWriters();
    WaitForAll(children);

    LogContents contents = Check(BasePath(), 64u * 1024u * 1024u);
    EXPECT_EQ(contents.lines.size(), static_cast<std::size_t>(kWriters * kThreads * kLines));
    EXPECT_EQ(contents.started, kWriters);
    EXPECT_EQ(contents.ended, kWriters);
    EXPECT_EQ(contents.empty, kWriters);
    // Each thread's lines keep their order.
    std::map<std::pair<int, int>, int> next;
    for (const WriterLine& line : contents.lines)
        EXPECT_EQ(line.number, next[std::make_pair(line.writer, line.thread)]++);
}

TEST_F(SharedLog, RotatingManyTimesKeepsEveryFileWholeAndWithinItsLimit) {
    // A quiet writer keeps the generation it wrote last open while others rotate it away, delete
    // it and rotate again: it must notice and reopen, and its open handle must stop no rotation.
    RotateManyTimes();
}

TEST_F(SharedLog, WriterEndedInTheMiddleOfARotationStopsNoOtherWriter) {
    std::vector<Child> dying;
    dying.push_back(FaultWriter(L"mid-rotation", 9, 1000));
    RotateManyTimes(std::move(dying));
}

struct ReaderCase {
    const char* name;
    bool mapped;
};

class ReadLog : public SharedLog, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReadLog, ReaderThatKeepsTheFileOpenStopsNoRotation) {
    // A viewer that follows the log keeps it open with full sharing, and may map it; rotation
    // renames and deletes what it holds, and must go on as if it were not there.
    SetMaxSizeKB(1);
    std::vector<Child> first;
    first.push_back(Writer(kWriters + 2, 1, 1, 0));
    StartWriters();
    WaitForAll(first);
    UniqueFileHandle reader(CreateFileW((BasePath() + L".log").c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader) << GetLastError();
    UniqueHandle mapping;
    UniqueMappedView view;
    if (GetParam().mapped) {
        mapping.Reset(CreateFileMappingW(reader.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        ASSERT_TRUE(mapping) << GetLastError();
        view.Reset(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
        ASSERT_TRUE(view) << GetLastError();
    }
    gate = StartGate();
    gated = 0;
    RotateManyTimes();
}

INSTANTIATE_TEST_SUITE_P(Readers, ReadLog,
                         ::testing::Values(ReaderCase{"OpenWithFullSharing", false}, ReaderCase{"Mapped", true}),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST_F(SharedLog, WriterEndedInTheMiddleOfALineLeavesTheNextLinesWhole) {
    // The dying writer leaves half a line at the end of the file and its mutex abandoned; the
    // writer that takes the mutex next ends that line before it writes its own.
    constexpr int kSteadyLines = 40;
    SetMaxSizeKB(64 * 1024);
    std::vector<Child> children;
    children.push_back(Writer(0, 1, kSteadyLines, 10));
    children.push_back(FaultWriter(L"half-line", 9, 10));
    StartWriters();
    WaitForAll(children);

    std::vector<std::string> torn;
    LogContents contents = Check(BasePath(), 64u * 1024u * 1024u, &torn);
    ASSERT_EQ(torn.size(), 1u) << "the half line and the line after it ran together";
    EXPECT_TRUE(std::regex_search(torn[0], std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[)"))) << torn[0];
    EXPECT_EQ(torn[0].substr(torn[0].size() - 2), "\r\n");
    std::vector<int> steady;
    for (const WriterLine& line : contents.lines) {
        if (line.writer == 0) steady.push_back(line.number);
    }
    ASSERT_EQ(steady.size(), static_cast<std::size_t>(kSteadyLines));
    for (int number = 0; number < kSteadyLines; ++number) EXPECT_EQ(steady[number], number);
}

TEST(ColdStart, WritersStartedTogetherWithoutALogFolderAllLog) {
    // On a machine where nothing has logged yet, processes that start at one moment all find the
    // folder levels missing; only one of them creates each level. Every one of them must log.
    constexpr int kRounds = 5;
    constexpr int kTogether = 8;
    constexpr int kLines = 5;
    PrivateHives hives;
    for (int round = 0; round < kRounds; ++round) {
        TempFolder root;  // nothing below it: Quorvex\Log\<product> is made by the writers
        hives.SetMachineRoot(root.Path());
        const std::wstring product = UniqueName(L"Cold");
        StartGate gate;
        std::vector<Child> children;
        for (int id = 0; id < kTogether; ++id) {
            children.push_back(Start(L"stress \"" + hives.MachineKeyPath() + L"\" " + product + L" 1 " +
                                     std::to_wstring(kLines) + L" 0 " + std::to_wstring(id) + gate.Arguments()));
        }
        ASSERT_TRUE(gate.Release(kTogether)) << "not every writer reached the start gate";
        WaitForAll(children);

        LogContents contents = Check(root.Path() + L"\\Quorvex\\Log\\" + product + L"\\stress", 51200);
        std::map<int, int> perWriter;
        for (const WriterLine& line : contents.lines) ++perWriter[line.writer];
        for (int id = 0; id < kTogether; ++id) {
            EXPECT_EQ(perWriter[id], kLines) << "round " << round << ": writer " << id << " lost its log";
        }
        EXPECT_EQ(contents.started, kTogether) << "round " << round;
    }
}

// The lines of one process around the lines that carry `token`: the one before them, them, and
// the one after them. Process ids are reused, so the token finds the run; older runs' lines are
// ignored.
std::vector<std::string> AroundToken(const std::wstring& folder, DWORD processId, const std::string& token) {
    char id[16];
    _snprintf(id, sizeof(id), "[%04lx.", static_cast<unsigned long>(processId));
    std::vector<std::string> bodies;
    for (const wchar_t* name : {L"dns.2.log", L"dns.1.log", L"dns.log"}) {
        const std::string bytes = ReadWholeFile(folder + L"\\" + name);
        std::vector<std::string> lines = SplitLines(bytes);
        std::vector<std::string> lineBodies = LineBodies(bytes);
        for (std::size_t index = 0; index < lines.size(); ++index) {
            if (lines[index].find(id) != std::string::npos) bodies.push_back(lineBodies[index]);
        }
    }
    // The line before the token's lines, the token's lines, the line after them.
    std::vector<std::string> around;
    for (std::size_t index = 0; index < bodies.size(); ++index) {
        if (bodies[index].find(token) == std::string::npos) continue;
        if (around.empty()) around.push_back(index > 0 ? bodies[index - 1] : std::string());
        around.push_back(bodies[index]);
        if (index + 1 < bodies.size() && bodies[index + 1].find(token) == std::string::npos) {
            around.push_back(bodies[index + 1]);
            break;
        }
    }
    return around;
}

std::wstring ExpandedProgramData() {
    wchar_t buffer[MAX_PATH];
    DWORD length = ExpandEnvironmentStringsW(L"%ProgramData%", buffer, MAX_PATH);
    return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length - 1) : std::wstring();
}

TEST(PluginLog, LandsBelowTheMachineRootFramedByItsMarkers) {
    if (!IsElevatedAdmin()) GTEST_SKIP() << "a process that is not elevated logs below its user's root";
    const std::wstring root = GetLogRoot(RootMachine);
    if (qv::base::ReadRegistryString(HKEY_LOCAL_MACHINE, kLoggingKey, L"RootPath", KEY_WOW64_32KEY).empty()) {
        // Wine keeps "Common AppData" and %ProgramData% alike: C:\ProgramData.
        EXPECT_EQ(root, ExpandedProgramData());
    }
    const std::wstring folder = root + L"\\Quorvex\\Log\\KIV";
    // The prefix may configure the plug-in's log (the stand-in tests give it level 5); the level
    // opened with, 4, applies only when it does not.
    const int threshold = GetLogLevel(L"KIV", L"dns", 4);
    if (threshold < 4) GTEST_SKIP() << "this prefix configures the plug-in's log below level 4";
    const std::wstring closedToken = UniqueName(L"closed");
    const std::wstring keptToken = UniqueName(L"kept");
    std::vector<Child> children;
    children.push_back(Start(L"plugin " + closedToken + L" close"));
    children.push_back(Start(L"plugin " + keptToken + L" keep"));
    WaitForAll(children);

    std::regex started(R"( I: \*\*\*  LOGGING STARTED  \*\*\* \(UTC[^)]*\))");
    auto expected = [&](const std::wstring& token, const char* last) {
        const std::string text = qv::base::Utf16ToUtf8(token);
        std::vector<std::string> lines = {" I: LogWriter::Plugin: " + text};
        if (threshold >= 5) lines.push_back(" D: LogWriter::Plugin: " + text + " debug");
        lines.push_back(last);
        return lines;
    };
    std::vector<std::string> closed = AroundToken(folder, children[0].id, qv::base::Utf16ToUtf8(closedToken));
    ASSERT_FALSE(closed.empty()) << "in " << qv::base::Utf16ToUtf8(folder);
    EXPECT_TRUE(std::regex_match(closed[0], started)) << closed[0];
    EXPECT_EQ(std::vector<std::string>(closed.begin() + 1, closed.end()),
              expected(closedToken, " I: ***  LOGGING ENDED  ***"));

    std::vector<std::string> kept = AroundToken(folder, children[1].id, qv::base::Utf16ToUtf8(keptToken));
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(std::regex_match(kept[0], started)) << kept[0];
    EXPECT_EQ(std::vector<std::string>(kept.begin() + 1, kept.end()),
              expected(keptToken, " I: ***  LOG AUTO-CLOSED ***"));
}

TEST(LowIntegrity, ProcessAtLowIntegrityIsSeenAsSuch) {
    UniqueHandle token = testing_support::LowIntegrityToken();
    if (!token) GTEST_SKIP() << "no Low-integrity token can be made here: " << GetLastError();
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    UniqueHandle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inheritable, 0));
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    std::vector<Child> children;
    children.push_back(Start(L"identity", token.Get(), writeEnd.Get()));
    writeEnd.Reset();
    WaitForAll(children);
    char output[256] = {};
    DWORD read = 0;
    ReadFile(readEnd.Get(), output, sizeof(output) - 1, &read, nullptr);
    unsigned long integrity = 0;
    int elevated = -1, low = -1;
    ASSERT_EQ(std::sscanf(output, "integrity=%lx elevated=%d low=%d", &integrity, &elevated, &low), 3) << output;
    if (integrity != SECURITY_MANDATORY_LOW_RID) {
        GTEST_SKIP() << "the platform started the process at integrity 0x" << std::hex << integrity
                     << ", not Low (Wine has no Low integrity)";
    }
    EXPECT_EQ(low, 1);
    EXPECT_EQ(elevated, 0);
}

}  // namespace
