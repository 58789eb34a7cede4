// The floor of the start-up benchmark against the plug-in, both in the stand-in host: the floor's
// figures mean something only while it makes exactly the plug-in's closed-library calls, in the
// plug-in's order, with the same texts and the same blob, and gives back what it was handed.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "bench/StartupSettings.h"
#include "dns/SettingNames.h"
#include "tests/support/PluginProcess.h"
#include "tests/support/StandinState.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UniqueName.h"

using nlohmann::json;
using testing_support::BinDirectory;
using testing_support::HostProcess;
using testing_support::StandinState;

namespace {

// What a process did to the stand-ins, without the values only it can have (handles, ids).
struct Calls {
    std::vector<std::string> kinds;
    std::vector<json> texts;  // the subscription, the context's options, the blob
};

Calls CallsOf(const StandinState& state, DWORD processId) {
    Calls calls;
    for (const json& event : state.Events()) {
        if (event.value("pid", 0u) != processId) continue;
        const std::string kind = event.value("event", std::string());
        calls.kinds.push_back(kind);
        if (kind == "subscribe") calls.texts.push_back(event["text"]);
        if (kind == "context-open") calls.texts.push_back(event["options"]);
        if (kind == "configure") calls.texts.push_back(event["hex"]);
    }
    return calls;
}

// One timed start of `dll` in the host, which stops it at its first driver configuration.
DWORD Start(const StandinState& state, const std::wstring& dll) {
    const std::wstring event = testing_support::UniqueName(L"Local\\bench-floor-test");
    EXPECT_TRUE(state.WriteControl({{"core", {{"configuredEvent", std::string(event.begin(), event.end())}}}}));
    const std::wstring output = state.File(L"host.txt");
    HostProcess host(BinDirectory() + L"\\kiv2host.exe", dll);
    EXPECT_TRUE(host.Start(L"--configured-event " + event, output));
    const DWORD processId = host.ProcessId();
    EXPECT_EQ(host.Wait(60000), 0) << testing_support::ReadWholeFile(output);
    EXPECT_NE(testing_support::ReadWholeFile(output).find("timing: load-us="), std::string::npos);
    return processId;
}

}  // namespace

TEST(StartupFloor, MakesThePluginsClosedLibraryCallsInItsOrder) {
    StandinState state(L"bench-floor");
    ASSERT_TRUE(state.Ready());
    ASSERT_TRUE(state.WriteSettings({{kiv2::um::kIsolationEnabledSetting, startup_bench::kIsolation},
                                     {kiv2::um::kIsolationDomainsSetting, startup_bench::Domains()}}));
    const DWORD plugin = Start(state, BinDirectory() + L"\\kiv2_dns32.dll");
    const DWORD floor = Start(state, BinDirectory() + L"\\startup_floor.dll");

    const Calls ours = CallsOf(state, plugin), theirs = CallsOf(state, floor);
    const std::vector<std::string> expected = {"delay-load-initialize", "register",  "context-open",
                                               "set-callback",          "subscribe", "configure",
                                               "context-close",         "remove"};
    EXPECT_EQ(ours.kinds, expected);
    EXPECT_EQ(theirs.kinds, ours.kinds);
    EXPECT_EQ(theirs.texts, ours.texts);
    ASSERT_EQ(ours.texts.size(), 3u);
    EXPECT_EQ(ours.texts[2],
              "CD 00 01 94 AC 63 6F 72 70 2E 65 78 61 6D 70 6C 65 AE 69 6E 74 72 61 6E 65 74 2E 6C 6F 63 "
              "61 6C B1 6D 61 69 6C 2E 63 6F 72 70 2E 65 78 61 6D 70 6C 65 B4 66 69 6C 65 73 2E 69 6E 74 "
              "72 61 6E 65 74 2E 6C 6F 63 61 6C")
        << "the settings' flag and list";

    // Both read the list the one way that hands out a platform block, and gave it back.
    for (DWORD processId : {plugin, floor}) {
        const json exit = json::parse(
            testing_support::ReadWholeFile(state.File(L"kpapi-exit-" + std::to_wstring(processId) + L".json")), nullptr,
            false);
        EXPECT_EQ(exit.value("blocksHandedOut", -1), 1) << processId;
        EXPECT_EQ(exit.value("liveBlocks", -1), 0) << processId;
        EXPECT_EQ(exit.value("badFrees", -1), 0) << processId;
    }
}
