// The real plug-in under injected faults of its Win32 and C runtime imports: a clean run counts the
// calls of each function in each step of the plug-in's life, then every call of every swept
// function fails once, in a run of its own (up to a bound, then the first call of each later
// step), and lasting faults (a full disk, memory exhausted for good) begin at each step. Each run
// is judged by RunJudge; the runs of a sweep run several at a time.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/Text.h"
#include "tests/faults/FaultRunner.h"
#include "tests/faults/FaultOption.h"
#include "tests/faults/ReportField.h"
#include "tests/faults/RunJudge.h"
#include "tests/faults/SweepPlan.h"
#include "tests/faults/SweepScript.h"
#include "tests/support/BinFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

using namespace fault_sweeps;

namespace {

constexpr unsigned long kBound = 40;
// Beyond the bound, the first calls of each step (a function called that often is mostly malloc).
constexpr unsigned long kPerStep = 3;
constexpr unsigned long kAccessDenied = 5;
constexpr unsigned long kDiskFull = 112;

// Calls that fail only when their caller hands them what it does not own (a closed handle, a key
// or block given back twice, a mutex another thread holds): the plug-in gives back what it holds
// and has nothing to do when that fails, so they are not swept.
const std::set<std::string> kGivingBack = {
    "KERNEL32.dll!CloseHandle",     "KERNEL32.dll!FindClose",    "KERNEL32.dll!FreeLibrary",
    "KERNEL32.dll!UnmapViewOfFile", "KERNEL32.dll!ReleaseMutex", "KERNEL32.dll!ReleaseSemaphore",
    "ADVAPI32.dll!RegCloseKey",     "msvcrt.dll!free",
};

const std::set<std::string> kAllocations = {"msvcrt.dll!malloc", "msvcrt.dll!calloc", "msvcrt.dll!realloc",
                                            "msvcrt.dll!_strdup", "msvcrt.dll!_wcsdup"};

const std::set<std::string> kFiles = {
    "KERNEL32.dll!CreateFileW",
    "KERNEL32.dll!ReadFile",
    "KERNEL32.dll!WriteFile",
    "KERNEL32.dll!SetFilePointerEx",
    "KERNEL32.dll!SetFilePointer",
    "KERNEL32.dll!GetFileSizeEx",
    "KERNEL32.dll!FlushFileBuffers",
    "KERNEL32.dll!GetFileInformationByHandleEx",
    "KERNEL32.dll!GetFileInformationByHandle",
    "KERNEL32.dll!CreateDirectoryW",
    "KERNEL32.dll!RemoveDirectoryW",
    "KERNEL32.dll!GetFileAttributesW",
    "KERNEL32.dll!GetFileAttributesExW",
    "KERNEL32.dll!DeleteFileW",
    "KERNEL32.dll!MoveFileExW",
    "KERNEL32.dll!FindFirstFileW",
    "KERNEL32.dll!CreateFileMappingW",
    "KERNEL32.dll!OpenFileMappingW",
    "KERNEL32.dll!MapViewOfFile",
};

// A clean run, judged before any sweep compares with it.
const RunJudge& CleanJudge() {
    static const RunJudge* judge = [] {
        FaultRunner runner(1);
        auto* made = new RunJudge(runner.RunOne({}));
        return made;
    }();
    return *judge;
}

// What the plug-in imports of the covered functions, less what is not swept. A function that a
// clean run does not call is still swept at the end of the process, whose calls no report counts.
std::vector<std::string> SweptFunctions() {
    std::set<std::string> functions;
    for (const auto& function : ReportField(CleanJudge().Clean().report, "covered"))
        functions.insert(function.get<std::string>());
    for (const std::string& skipped : kGivingBack) functions.erase(skipped);
    return {functions.begin(), functions.end()};
}

template <typename Keep>
std::vector<std::string> Select(const std::vector<std::string>& functions, Keep keep) {
    std::vector<std::string> selected;
    std::copy_if(functions.begin(), functions.end(), std::back_inserter(selected), keep);
    return selected;
}

std::string Join(const std::vector<std::string>& texts, const char* separator) {
    std::string joined;
    for (const std::string& text : texts) joined += (joined.empty() ? "" : separator) + text;
    return joined;
}

// Runs the sweep and reports every run that shows a problem.
void Sweep(const char* what, const std::vector<std::vector<FaultOption>>& runs, bool oneCall) {
    ASSERT_FALSE(runs.empty()) << what << ": nothing to sweep";
    const ULONGLONG started = GetTickCount64();
    FaultRunner runner(FaultRunner::DefaultParallel());
    std::size_t failing = 0;
    runner.Run(runs, [&](const FaultRunResult& run) {
        const std::vector<std::string> problems = CleanJudge().Judge(run, oneCall);
        if (problems.empty()) return;
        ++failing;
        ADD_FAILURE() << what << ", " << run.name << ":\n  " << Join(problems, "\n  ");
    });
    std::printf("%s: %zu runs, %zu with problems, %.1f s with %zu at a time\n", what, runs.size(), failing,
                (GetTickCount64() - started) / 1000.0, FaultRunner::DefaultParallel());
}

TEST(FaultSweep, ACleanRunShowsTheWholeLife) {
    const FaultRunResult& clean = CleanJudge().Clean();
    const std::vector<std::string> problems = CleanJudge().Judge(clean, true);
    ASSERT_TRUE(problems.empty()) << Join(problems, "\n");
    const nlohmann::json& report = clean.report;
    EXPECT_EQ(ReportField(report, "initialize"), 0);
    EXPECT_EQ(ReportField(report, "run"), 0);
    EXPECT_EQ(ReportField(report, "stop"), 1);
    EXPECT_EQ(ReportField(report, "running"), true);
    EXPECT_EQ(ReportField(report, "failureCount"), 0);
    ASSERT_EQ(ReportField(report, "steps").size(), SweepNotifications().size()) << "every notification was delivered";
    EXPECT_EQ(clean.driver.size(), 5u) << "start-up, flag, domains and the two checks";
    EXPECT_EQ(ReportField(ReportField(report, "handles"), "after"),
              ReportField(ReportField(report, "handles"), "before"));
}

TEST(FaultSweep, FilesAndFoldersFailOnceAtEachCall) {
    const CleanCounts counts(CleanJudge().Clean().report);
    const auto functions = Select(SweptFunctions(), [](const std::string& f) { return kFiles.count(f) != 0; });
    Sweep("files and folders, one call", OneCallRuns(counts, functions, kBound, kPerStep, kAccessDenied), true);
}

TEST(FaultSweep, SystemCallsFailOnceAtEachCall) {
    const CleanCounts counts(CleanJudge().Clean().report);
    const auto functions = Select(
        SweptFunctions(), [](const std::string& f) { return kFiles.count(f) == 0 && kAllocations.count(f) == 0; });
    Sweep("events, waits, libraries, text, registry and identity, one call",
          OneCallRuns(counts, functions, kBound, kPerStep, kAccessDenied), true);
}

TEST(FaultSweep, AllocationsFailOnceAtEachCall) {
    const CleanCounts counts(CleanJudge().Clean().report);
    const auto functions = Select(SweptFunctions(), [](const std::string& f) { return kAllocations.count(f) != 0; });
    Sweep("allocations, one call", OneCallRuns(counts, functions, kBound, kPerStep, 0), true);
}

TEST(FaultSweep, TheDiskFullFromEachStepOn) {
    const CleanCounts counts(CleanJudge().Clean().report);
    Sweep("disk full",
          LastingRuns(counts, {"KERNEL32.dll!WriteFile", "KERNEL32.dll!CreateFileW", "KERNEL32.dll!CreateDirectoryW"},
                      counts.Labels(), kDiskFull),
          false);
}

TEST(FaultSweep, MemoryExhaustedForGoodFromEachStepOn) {
    const CleanCounts counts(CleanJudge().Clean().report);
    const auto allocations = Select(SweptFunctions(), [](const std::string& f) { return kAllocations.count(f) != 0; });
    Sweep("memory exhausted for good", LastingRuns(counts, allocations, counts.Labels(), 0), false);
}

// Memory exhausted for good while the platform delivers a notification: the C++ runtime must still
// throw and catch (its emergency pool's lock and the thread's exception records were set up in
// time), so the callback returns and the plug-in stops as usual. With the log quiet nothing on
// the way needs memory besides the throw itself.
TEST(FaultSweep, MemoryExhaustedInACallbackLeavesThePlatformsThreadAlive) {
    std::vector<FaultOption> faults;
    for (const char* function : {"msvcrt.dll!malloc", "msvcrt.dll!calloc", "msvcrt.dll!realloc"}) {
        FaultOption fault;
        std::string problem;
        ASSERT_TRUE(FaultOption::Parse(std::string(function) + "=notify:1+", fault, problem)) << problem;
        faults.push_back(fault);
    }
    FaultRunner quiet(1, 1);
    const FaultRunResult run = quiet.RunOne(faults);
    const std::vector<std::string> problems = CleanJudge().Judge(run, false);
    EXPECT_TRUE(problems.empty()) << Join(problems, "\n");
    ASSERT_FALSE(run.report.is_null());
    EXPECT_EQ(ReportField(run.report, "steps").size(), SweepNotifications().size()) << "every callback returned";
    EXPECT_GT(ReportField(run.report, "failureCount").get<long>(), 0) << "the allocations did fail";
    EXPECT_EQ(ReportField(run.report, "run"), 0);
    EXPECT_EQ(ReportField(run.report, "stop"), 1);
}

TEST(FaultOption, ParsesWhatTheHostTakesAndRefusesTheRest) {
    struct Good {
        const char* text;
        const char* canonical;
    };
    const Good good[] = {
        {"KERNEL32.dll!WriteFile=3", "KERNEL32.dll!WriteFile=3/31"},
        {"KERNEL32.dll!WriteFile=notify:1+/112", "KERNEL32.dll!WriteFile=notify:1+/112"},
        {"msvcrt.dll!malloc=2-5", "msvcrt.dll!malloc=2-5/31"},
        {"a!b=unload:7-7/0", "a!b=unload:7/0"},
    };
    for (const Good& g : good) {
        FaultOption fault;
        std::string problem;
        ASSERT_TRUE(FaultOption::Parse(g.text, fault, problem)) << g.text << ": " << problem;
        EXPECT_EQ(fault.Text(), g.canonical);
        FaultOption again;
        ASSERT_TRUE(FaultOption::Parse(fault.Text(), again, problem));
        EXPECT_EQ(again.Text(), fault.Text());
    }
    for (const char* bad :
         {"", "WriteFile=1", "KERNEL32.dll!=1", "!WriteFile=1", "KERNEL32.dll!WriteFile", "KERNEL32.dll!WriteFile=0",
          "KERNEL32.dll!WriteFile=3-2", "KERNEL32.dll!WriteFile=2-3+", "KERNEL32.dll!WriteFile=x",
          "KERNEL32.dll!WriteFile=boot:1", "KERNEL32.dll!WriteFile=1/x", "KERNEL32.dll!WriteFile=1/99999999999",
          "KERNEL32.dll!WriteFile=1000000001", "KERNEL32.dll!WriteFile=-1"}) {
        FaultOption fault;
        std::string problem;
        EXPECT_FALSE(FaultOption::Parse(bad, fault, problem)) << bad;
        EXPECT_FALSE(problem.empty()) << bad;
    }
}

// The host's exit code and standard error for a command line.
int RunHost(const std::wstring& arguments, std::string& errors) {
    const testing_support::ChildResult run = testing_support::RunCapturing(
        L"\"" + testing_support::BinDirectory() + L"\\kiv2faulthost.exe\" " + arguments, 60000);
    errors = run.output;
    return run.exitCode;
}

TEST(FaultHost, AnswersBadArgumentsWithAMessageAndCode2) {
    testing_support::TemporaryFolder folder(L"qv-fault-args-state");
    const std::wstring state = folder.Folder(L"state");
    const std::wstring good = L"--root \"" + folder.Path() + L"\\root\" --state \"" + state + L"\" --hive args-" +
                              std::to_wstring(GetCurrentProcessId());
    struct Case {
        std::wstring arguments;
        const char* message;
    };
    const Case cases[] = {
        {L"", "--root, --state and --hive are needed"},
        {L"--frobnicate 1 " + good, "unknown option"},
        {good + L" --level", "incomplete option"},
        {good + L" --level 9", "--level needs a number from 1 to 6"},
        {good + L" --fault KERNEL32.dll!WriteFile=0", "bad fault"},
        {good + L" --fault KERNEL32.dll!WriteFile=boot:1", "unknown phase"},
        {L"--root x --state \"" + folder.Path() + L"\\missing\" --hive h", "--state needs an existing folder"},
        {good + L" --hive \\\\bad", "--hive needs a key path"},
        // Parsed, refused once the plug-in's imports are known.
        {good + L" --fault KERNEL32.dll!GetTickCount64=1", "no wrapper can fail KERNEL32.dll!GetTickCount64"},
        {good + L" --fault NOSUCH.dll!Nothing=1", "no wrapper can fail NOSUCH.dll!Nothing"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(RunHost(c.arguments, errors), 2) << qv::base::Utf16ToUtf8(c.arguments) << "\n" << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << qv::base::Utf16ToUtf8(c.arguments) << "\n" << errors;
    }
}

}  // namespace
