// How the plug-in's log ends when a host frees the DLL without destroying what it created: the
// DLL stays mapped (it pins itself), so its process-wide logger lives until the process ends and
// writes the auto-closed marker then, once, after everything the process logged.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/processlog/PluginLogRun.h"

using ::testing::Matcher;
using ::testing::StartsWith;
using testing_support::ChildResult;
using testing_support::PluginLogRun;

namespace {

// One line of the log, as a matcher of its body.
enum class Line { Empty, Started, Version, Ended, AutoClosed };

Matcher<std::string> Body(Line line) {
    switch (line) {
        case Line::Empty: return "";
        case Line::Started: return StartsWith(" I: ***  LOGGING STARTED  *** (UTC");
        case Line::Version: return StartsWith(" I: KIV2DNS::KIV2DNS: Version: ");
        case Line::Ended: return " I: ***  LOGGING ENDED  ***";
        case Line::AutoClosed: return " I: ***  LOG AUTO-CLOSED ***";
    }
    return "";
}

struct Life {
    const char* what;
    const wchar_t* steps;   // see tests/PluginLogChild.cpp
    const char* output;     // what the child printed on the way
    std::vector<Line> log;  // the whole log file when the process is over
};

const Life kLives[] = {
    // Freed without destroy: still mapped, nothing auto-closed yet; the process's end writes it.
    {"freed without destroy",
     L"load create free mapped count",
     "mapped 1\nauto-closed 0\n",
     {Line::Empty, Line::Started, Line::Version, Line::AutoClosed}},
    // Two objects share the one process-wide log: one marker at the end, not one per object.
    {"two objects, neither destroyed",
     L"load create create free count",
     "auto-closed 0\n",
     {Line::Empty, Line::Started, Line::Version, Line::Version, Line::AutoClosed}},
    // Loading again after the free finds the same instance with its log still open: no second
    // start, and the end is written once.
    {"loaded again after the free, a second object",
     L"load create free load create free mapped count",
     "mapped 1\nauto-closed 0\n",
     {Line::Empty, Line::Started, Line::Version, Line::Version, Line::AutoClosed}},
    // Each load is freed: the pin keeps the module however the count goes.
    {"loaded twice, freed twice",
     L"load load create free free mapped count",
     "mapped 1\nauto-closed 0\n",
     {Line::Empty, Line::Started, Line::Version, Line::AutoClosed}},
    // A destroyed object closed the log: the process's end adds nothing.
    {"destroyed, then freed",
     L"load create destroy free count",
     "auto-closed 0\n",
     {Line::Empty, Line::Started, Line::Version, Line::Ended}},
    // A new object after a destroy starts a new log in the same file; that one is auto-closed.
    {"destroyed, a new object, freed",
     L"load create destroy create free count",
     "auto-closed 0\n",
     {Line::Empty, Line::Started, Line::Version, Line::Ended, Line::Empty, Line::Started, Line::Version,
      Line::AutoClosed}},
    // Without an object no log was opened: the end writes no marker and makes no file.
    {"loaded and freed without an object", L"load free mapped", "mapped 1\n", {}},
};

TEST(PluginLogEnd, FreedWithoutDestroyIsAutoClosedOnceWhenTheProcessEnds) {
    for (const Life& life : kLives) {
        SCOPED_TRACE(life.what);
        PluginLogRun run;
        const ChildResult child = run.Run(life.steps);
        ASSERT_EQ(child.exitCode, 0) << child.output;
        EXPECT_EQ(child.output, life.output);
        std::vector<Matcher<std::string>> expected;
        for (Line line : life.log) expected.push_back(Body(line));
        EXPECT_THAT(run.Bodies(), ::testing::ElementsAreArray(expected));
    }
}

// The process ends while another thread is inside the logger, holding its lock and the log's
// mutex (its write never returns): the end must come, not wait for that thread, and leave whole
// lines, the other thread's line lost. Whether the auto-closed line still comes is the platform's
// choice (Wine lets the ending thread through the orphaned lock and the abandoned mutex; Windows
// ends the process at the lock): at most one.
TEST(PluginLogEnd, TheProcessEndsWhileAnotherThreadIsInsideTheLogger) {
    PluginLogRun run;
    const ChildResult child = run.Run(L"load create stall");
    ASSERT_EQ(child.exitCode, 0) << child.output;
    std::vector<std::string> bodies = run.Bodies();
    ASSERT_GE(bodies.size(), 3u);
    if (bodies.back() == " I: ***  LOG AUTO-CLOSED ***") bodies.pop_back();
    EXPECT_THAT(bodies, ::testing::ElementsAre(Body(Line::Empty), Body(Line::Started), Body(Line::Version)));
    for (const std::string& line : run.Lines()) EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
}

}  // namespace
