// The stand-in host's timed start (--configured-event, --mark-phases): what it refuses, what it
// prints, and that it stops the plug-in at the first driver configuration or fails without one.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "base/Text.h"
#include "base/UniqueAny.h"
#include "tests/support/PluginProcess.h"
#include "tests/support/StandinState.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UniqueName.h"

using nlohmann::json;
using testing_support::BinDirectory;
using testing_support::HostProcess;
using testing_support::StandinState;
using testing_support::UniqueName;

namespace {

std::wstring Host() { return L"\"" + BinDirectory() + L"\\kiv2host.exe\" "; }
std::wstring Plugin() { return L" \"" + BinDirectory() + L"\\kiv2_dns32.dll\""; }

// The host run to its end with `options`; its exit code, and its output in `output`.
int RunHost(const StandinState& state, const std::wstring& options, std::string& output) {
    const std::wstring file = state.File(L"host.txt");
    HostProcess host;
    if (!host.Start(options, file)) return -1;
    const int code = host.Wait(60000);
    output = testing_support::ReadWholeFile(file);
    return code;
}

}  // namespace

TEST(HostTiming, RefusesIncompleteTimingOptionsAndANameInUse) {
    const std::wstring taken = UniqueName(L"Local\\host-test-taken");
    qv::base::UniqueHandle held(CreateEventW(nullptr, TRUE, FALSE, taken.c_str()));
    ASSERT_TRUE(held);
    const std::wstring cases[] = {
        L"--configured-event",                      // no name
        L"--configured-event \"\"" + Plugin(),      // an empty name
        L"--mark-phases" + Plugin(),                // marks without a timed start
        L"--configured-event " + taken + Plugin(),  // someone else could set it
    };
    for (const std::wstring& arguments : cases) {
        EXPECT_EQ(testing_support::RunProcess(Host() + arguments, 30000), 2) << qv::base::Utf16ToUtf8(arguments);
    }
}

TEST(HostTiming, ATimedStartPrintsEachPhaseAndStopsAtTheFirstConfiguration) {
    for (const wchar_t* marks : {L"", L" --mark-phases"}) {
        StandinState state(L"host-timing");
        ASSERT_TRUE(state.Ready());
        const std::wstring event = UniqueName(L"Local\\host-test-configured");
        ASSERT_TRUE(state.WriteControl({{"core", {{"configuredEvent", qv::base::Utf16ToUtf8(event)}}}}));
        std::string output;
        // The stop event of HostProcess is never set: the configuration alone ends the run.
        ASSERT_EQ(RunHost(state, L"--configured-event " + event + marks, output), 0) << output;

        double load = -1, exportCall = -1, initialize = -1, run = -1;
        const std::size_t at = output.find("timing: ");
        ASSERT_NE(at, std::string::npos) << output;
        ASSERT_EQ(std::sscanf(output.c_str() + at, "timing: load-us=%lf export-us=%lf initialize-us=%lf run-us=%lf",
                              &load, &exportCall, &initialize, &run),
                  4)
            << output;
        EXPECT_GT(load, 0);
        EXPECT_GT(exportCall, 0);
        EXPECT_GT(initialize, 0);
        EXPECT_GT(run, 0);
        EXPECT_LT(at, output.find("stop: 1")) << "stopped after the configuration:\n" << output;
        EXPECT_NE(output.find("run: 0"), std::string::npos) << output;
        EXPECT_EQ(state.DriverCalls().size(), 1u);
    }
}

TEST(HostTiming, AStartThatNeverConfiguresTheDriverFails) {
    StandinState state(L"host-timing");
    ASSERT_TRUE(state.Ready());
    const std::wstring event = UniqueName(L"Local\\host-test-never");
    ASSERT_TRUE(
        state.WriteControl({{"core", {{"register", "refuse"}, {"configuredEvent", qv::base::Utf16ToUtf8(event)}}}}));
    std::string output;
    EXPECT_EQ(RunHost(state, L"--seconds 1 --configured-event " + event, output), 1) << output;
    EXPECT_NE(output.find("no driver configuration arrived within 1000 ms"), std::string::npos) << output;
    EXPECT_EQ(output.find("timing: "), std::string::npos) << output;
    EXPECT_NE(output.find("run: 0"), std::string::npos) << "the plug-in itself stopped cleanly:\n" << output;
}
