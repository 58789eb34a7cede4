// The judge of the sweeps finds each kind of problem it is there for: a clean run, changed in one
// way at a time as a faulty plug-in would change it, is refused with the problem named.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/faults/FaultRunner.h"
#include "tests/faults/RunJudge.h"
#include "tests/faults/SweepScript.h"

using namespace fault_sweeps;

namespace {

// The host runs once, without faults, on the first call; later calls share that result. It is not
// deleted, so references to it stay valid until the process ends. Callers must copy it before
// changing anything.
const FaultRunResult& CleanRun() {
    static const FaultRunResult* clean = new FaultRunResult(FaultRunner(1).RunOne({}));
    return *clean;
}

// The index operator adds an empty entry when the file is missing, so the test first asserts that
// the text is not empty.
std::string& MainLog(FaultRunResult& run) { return run.logs[L"Quorvex\\Log\\KIV\\dns.log"]; }

// Returns a reference into the run's own report, so that assigning through it changes the run. An
// unknown name gives a shared null value instead; a change made there does not reach the run.
nlohmann::json& StepNamed(FaultRunResult& run, const char* name) {
    for (auto& step : run.report["steps"]) {
        if (step["name"] == name) return step;
    }
    static nlohmann::json none;
    return none;
}

struct Case {
    const char* what;
    std::function<void(FaultRunResult&)> change;
    const char* problem;  // part of the problem the judge must name
};

TEST(RunJudge, NamesEachKindOfProblemInAChangedCleanRun) {
    const FaultRunResult& clean = CleanRun();
    const RunJudge judge(clean);
    // Must hold before any case: if the clean run had problems of its own, a case could pass
    // without its change being noticed.
    ASSERT_TRUE(judge.Judge(clean, true).empty()) << "the clean run itself passes";
    FaultRunResult copy = clean;
    ASSERT_FALSE(MainLog(copy).empty());

    // The length of the earlier process's text, which stands at the start of the log; the cases
    // use it to reach the lines behind.
    const std::size_t earlierEnd = EarlierLog().size();
    const Case cases[] = {
        {"the host aborted", [](FaultRunResult& r) { r.exitCode = 5; }, "saw the plug-in call abort"},
        {"the host crashed", [](FaultRunResult& r) { r.exitCode = -1073741819; }, "(a crash)"},
        {"a step hung", [](FaultRunResult& r) { r.report["hang"] = "stop"; }, "hang in"},
        {"initialize failed for nothing", [](FaultRunResult& r) { r.report["initialize"] = 1; },
         "initialize failed although"},
        {"run failed for nothing", [](FaultRunResult& r) { r.report["run"] = 1; }, "run failed although"},
        {"stop failed for nothing", [](FaultRunResult& r) { r.report["stop"] = 0; }, "stop returned 0"},
        {"the message answered wrongly",
         [](FaultRunResult& r) {
             for (auto& event : r.events) {
                 // JudgeResults accepts only the pair 0, 0, so the first number alone makes the
                 // answer wrong.
                 if (event["event"] == "message") event["out"] = {0xCCCCCCCCu, 0};
             }
         },
         "the core's message was answered"},
        {"a wrong start-up configuration", [](FaultRunResult& r) { r.driver[0]["flag"] = 1; },
         "the start-up configuration"},
        {"a notification that configured twice",
         [](FaultRunResult& r) {
             // Only this step's counter moves, so the difference becomes 2 whatever the count
             // before it was.
             StepNamed(r, "flag")["driverAfter"] = StepNamed(r, "flag")["driverBefore"].get<int>() + 2;
         },
         "configured the driver 2 times"},
        {"a check that configured other domains",
         [](FaultRunResult& r) {
             // Changes the record this step configured, found as the judge finds it, one below the
             // count. The flag stays right, so the domains alone must be noticed.
             r.driver[StepNamed(r, "check-on")["driverAfter"].get<std::size_t>() - 1]["domains"] = {"other.example"};
         },
         "check notification \"check-on\" configured"},
        {"a check without its status", [](FaultRunResult& r) { StepNamed(r, "check-off")["status"] = 7; },
         "the status is 7"},
        {"the earlier lines overwritten", [](FaultRunResult& r) { MainLog(r).replace(2, 4, "2026"); },
         "the earlier process's lines changed"},
        {"the earlier lines gone", [earlierEnd](FaultRunResult& r) { MainLog(r).erase(0, earlierEnd); },
         "the earlier process's lines are gone"},
        {"a half line at the end", [](FaultRunResult& r) { MainLog(r) += "2026-01-02 03:04:05.006 [0123.0"; },
         "ends inside a line"},
        {"two lines run together",
         [earlierEnd](FaultRunResult& r) { MainLog(r).erase(MainLog(r).find("\r\n", earlierEnd + 4), 2); },
         "not one whole line"},
        {"a line written twice",
         [earlierEnd](FaultRunResult& r) {
             std::string& log = MainLog(r);
             // The first break behind the earlier lines ends one line; the next begins two bytes
             // later. The copy takes its own break along and goes in directly behind the original,
             // since the judge compares neighbours only.
             const std::size_t start = log.find("\r\n", earlierEnd + 4) + 2;
             const std::size_t end = log.find("\r\n", start) + 2;
             log.insert(end, log.substr(start, end - start));
         },
         "holds a line twice"},
        {"no line after the fault",
         [](FaultRunResult& r) {
             std::string& log = MainLog(r);
             // Starting three bytes before the end skips the final break, so the one before it is
             // found. "a\r\nb\r\n" becomes "a\r\n": the last line is gone, yet the log still ends
             // with a whole line.
             log.erase(log.rfind("\r\n", log.size() - 3) + 2);
         },
         "the log did not go on"},
        {"a platform block kept", [](FaultRunResult& r) { r.report["platform"]["liveBlocks"] = 1; },
         "counts liveBlocks 1"},
        {"a context left open", [](FaultRunResult& r) { r.report["platform"]["contextsOpen"] = 1; },
         "counts contextsOpen 1"},
        {"a handle kept",
         [](FaultRunResult& r) { r.report["handles"]["after"] = r.report["handles"]["after"].get<long>() + 4; },
         "handle values more than after a clean run"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so changes do not add up.
        FaultRunResult changed = clean;
        c.change(changed);
        const std::vector<std::string> problems = judge.Judge(changed, true);
        bool named = false;
        // Other problems beside the expected one are allowed, as one change can cause several: the
        // half line at the end is also refused as not one whole line.
        for (const std::string& problem : problems) named = named || problem.find(c.problem) != std::string::npos;
        EXPECT_TRUE(named) << c.what << ": expected \"" << c.problem << "\" among " << problems.size() << " problems";
    }
}

}  // namespace
