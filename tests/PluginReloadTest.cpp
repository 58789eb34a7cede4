// A host that unloads the plug-in and loads it again, many times in one process: every cycle must
// run the whole job as a first load does, and what the process holds must not grow with the
// number of cycles.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/ProcessFootprint.h"
#include "platform/HosterPlugin.h"
#include "tests/support/InstalledHost.h"
#include "tests/support/PluginProcess.h"
#include "tests/support/TestFiles.h"

using namespace testing_support;

namespace {

constexpr int kCycles = 25;
constexpr int kWarmUpCycle = 5;
// What the process may gain in all from the warm-up cycle to the last: a fixed slack (one heap
// growth of 64 KiB comes and goes), below what a leak of one handle, one TLS slot or 10 KiB a
// cycle adds up to over those 20 cycles.
constexpr unsigned long kHandleSlack = 4 * 4;  // four handle values
constexpr unsigned long kTlsSlack = 0;
constexpr unsigned long kPrivateKibSlack = 128;
// The message that the stand-in core sends after each registration.
constexpr char kCoreMessages[] = R"({"core":{"messages":[{"seqId":7,"code":5,"size":16}]}})";

// One footprint line of the host: the process after a cycle's FreeLibrary.
struct Footprint {
    int cycle = 0;
    unsigned long nextHandle = 0;
    unsigned long freeTls = 0;
    unsigned long privateKib = 0;
    int sameModule = 0;
    int stillMapped = 0;
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The numbers after `label` on the lines that begin with it ("initialize: 0" ...).
std::vector<int> Results(const std::vector<std::string>& lines, const std::string& label) {
    std::vector<int> results;
    for (const std::string& line : lines) {
        if (line.compare(0, label.size(), label) == 0) results.push_back(std::atoi(line.c_str() + label.size()));
    }
    return results;
}

std::vector<Footprint> Footprints(const std::vector<std::string>& lines) {
    std::vector<Footprint> footprints;
    for (const std::string& line : lines) {
        Footprint f;
        unsigned long module = 0;
        if (std::sscanf(line.c_str(),
                        "footprint: cycle=%d next-handle=%lx free-tls=%lu private-kib=%lu module=%lx same-module=%d "
                        "still-mapped=%d",
                        &f.cycle, &f.nextHandle, &f.freeTls, &f.privateKib, &module, &f.sameModule,
                        &f.stillMapped) == 7) {
            footprints.push_back(f);
        }
    }
    return footprints;
}

// The stand-in host running the plug-in in cycles, driven one cycle at a time through its stop
// event; its output goes to a file in the state folder.
class CyclingHost {
public:
    CyclingHost(const StandinState& state, int cycles, const std::wstring& exe = BinDirectory() + L"\\kiv2host.exe")
        : host(exe), output(state.Path() + L"\\host-output.txt"), cycles(cycles) {}
    ~CyclingHost() { host.Stop(5000); }

    bool Start() { return host.Start(L"--cycles " + std::to_wstring(cycles), output); }
    // Stops the running cycle and waits until the host has freed the library and reported.
    bool EndCycle(int cycle) {
        host.RequestStop();
        return WaitUntil([&] { return Footprints(Lines()).size() >= static_cast<std::size_t>(cycle); });
    }
    int Wait() { return host.Wait(); }
    DWORD ProcessId() const { return host.ProcessId(); }
    std::vector<std::string> Lines() const { return SplitLines(ReadWholeFile(output)); }

private:
    HostProcess host;
    std::wstring output;
    int cycles;
};

// The host's events of one kind in the stand-ins' call log.
std::size_t EventCount(const StandinState& state, DWORD processId, const std::string& kind) {
    std::size_t count = 0;
    for (const nlohmann::json& event : state.Records(L"events.jsonl")) {
        if (event.value("pid", 0u) == processId && event.value("event", "") == kind) ++count;
    }
    return count;
}

bool WaitForEvents(const StandinState& state, DWORD processId, const std::string& kind, std::size_t count) {
    return WaitUntil([&] { return EventCount(state, processId, kind) >= count; });
}

// The host's events, one list of kinds per cycle: a cycle begins with the preparation of the
// settings platform, which records its delay-load initialisation.
std::vector<std::vector<std::string>> EventsByCycle(const StandinState& state, DWORD processId) {
    std::vector<std::vector<std::string>> cycles;
    for (const nlohmann::json& event : state.Records(L"events.jsonl")) {
        if (event.value("pid", 0u) != processId) continue;
        const std::string kind = event.value("event", "");
        if (kind == "delay-load-initialize") cycles.emplace_back();
        if (!cycles.empty()) cycles.back().push_back(kind);
    }
    return cycles;
}

std::size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& text, std::size_t from = 0) {
    for (std::size_t at = from; at < lines.size(); ++at) {
        if (lines[at].find(text) != std::string::npos) return at;
    }
    return lines.size();
}

// The process's log, cut into the logs its plug-in objects opened: each begins at a started marker.
std::vector<std::vector<std::string>> LogsOf(DWORD processId) {
    std::vector<std::vector<std::string>> logs;
    for (const std::string& line : PluginLogLines(processId, false)) {
        if (line.find("***  LOGGING STARTED  ***") != std::string::npos) logs.emplace_back();
        if (!logs.empty()) logs.back().push_back(line);
    }
    return logs;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += "\n  " + line;
    return all;
}

// Whether `log` is one whole run of a plug-in object, framed by its markers, with the cycle's
// notification and core message in it (the core sends its message on a thread of its own as soon
// as the plug-in has registered, so that line has no fixed place).
::testing::AssertionResult IsWholeRun(const std::vector<std::string>& log, int flag) {
    const std::vector<std::string> expected = {
        " I: ***  LOGGING STARTED  ***",
        " I: KIV2DNS::KIV2DNS: Version: ",
        " D: KIV2DNS::PluginMain: ",
        " D: kiv2::um::DNSPlugin::DNSPlugin: Connected to KIV core: ",
        " D: kiv2::um::DNSSettings::onSettingsChangedCallback: isolation: " + std::to_string(flag),
        " D: KIV2DNS::PluginMain: Stopping",
        " D: kiv2::um::DNSPlugin::~DNSPlugin: Finished",
        " I: ***  LOGGING ENDED  ***",
    };
    std::size_t at = 0;
    for (const std::string& want : expected) {
        at = IndexOf(log, want, at);
        if (at == log.size())
            return ::testing::AssertionFailure() << "missing (in order) \"" << want << "\" in:" << Joined(log);
        ++at;
    }
    if (at != log.size()) return ::testing::AssertionFailure() << "lines after the ended marker:" << Joined(log);
    if (Count(log, " D: kiv2::um::DNSPlugin::onMessage: seqId:7 message:5 size:16") != 1)
        return ::testing::AssertionFailure() << "not one core message in:" << Joined(log);
    if (Count(log, "Cannot load") + Count(log, "Exception") + Count(log, "AUTO-CLOSED") != 0)
        return ::testing::AssertionFailure() << "a failure in:" << Joined(log);
    return ::testing::AssertionSuccess();
}

TEST(PluginReload, EveryCycleRunsTheWholeJobAndTheFootprintStaysFlat) {
    StandinState state(L"qv-plugin");
    ASSERT_TRUE(WriteFileAtomically(state.Path() + L"\\control.json", kCoreMessages));
    ASSERT_EQ(Kpapictl(L"set-int kp.prop.kiv.isolation.en 0"), 0);
    CyclingHost host(state, kCycles);
    ASSERT_TRUE(host.Start());
    const DWORD pid = host.ProcessId();

    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const std::size_t configurations = 2 * static_cast<std::size_t>(cycle);
        ASSERT_TRUE(state.WaitForRecords(L"driver.jsonl", configurations - 1)) << "no first driver configuration";
        ASSERT_EQ(Kpapictl(L"set-int kp.prop.kiv.isolation.en " + std::to_wstring(cycle % 2)), 0);
        ASSERT_TRUE(state.WaitForRecords(L"driver.jsonl", configurations)) << "the change did not reach the driver";
        ASSERT_TRUE(WaitForEvents(state, pid, "message", cycle)) << "no core message";
        ASSERT_TRUE(host.EndCycle(cycle)) << "the cycle did not end";
    }
    EXPECT_EQ(host.Wait(), 0);

    const std::vector<std::string> output = host.Lines();
    EXPECT_EQ(Results(output, "initialize: "), std::vector<int>(kCycles, 0)) << Joined(output);
    EXPECT_EQ(Results(output, "run: "), std::vector<int>(kCycles, 0)) << Joined(output);

    const std::vector<nlohmann::json> driver = state.DriverCalls();
    ASSERT_EQ(driver.size(), 2u * kCycles);
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        const nlohmann::json& first = driver[2 * cycle - 2];
        const nlohmann::json& changed = driver[2 * cycle - 1];
        EXPECT_TRUE(first.value("valid", false) && changed.value("valid", false)) << first << changed;
        EXPECT_EQ(first.value("flag", -1), (cycle - 1) % 2) << "cycle " << cycle << " starts with the current flag";
        EXPECT_EQ(changed.value("flag", -1), cycle % 2) << "cycle " << cycle;
    }

    // Each cycle registers, opens its settings context, closes it and only then removes its
    // registration; nothing of a cycle is left to the next.
    const std::vector<std::vector<std::string>> events = EventsByCycle(state, pid);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kCycles));
    for (std::size_t cycle = 0; cycle < events.size(); ++cycle) {
        const std::vector<std::string>& kinds = events[cycle];
        SCOPED_TRACE("cycle " + std::to_string(cycle + 1) + ":" + Joined(kinds));
        for (const char* kind : {"register", "context-open", "message", "context-close", "remove"})
            EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kind), 1) << kind;
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "configure"), 2);
        EXPECT_LT(IndexOf(kinds, "context-close"), IndexOf(kinds, "remove"));
        EXPECT_EQ(kinds.back(), "remove");
    }

    // Each object opened the log again and closed it; the last logs of this process id are the cycles'.
    const std::vector<std::vector<std::string>> logs = LogsOf(pid);
    ASSERT_GE(logs.size(), static_cast<std::size_t>(kCycles));
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        EXPECT_TRUE(IsWholeRun(logs[logs.size() - kCycles + cycle - 1], cycle % 2)) << "cycle " << cycle;
    }

    // From the warm-up on, the worst of each figure stays within a fixed slack of the warm one.
    const std::vector<Footprint> footprints = Footprints(output);
    ASSERT_EQ(footprints.size(), static_cast<std::size_t>(kCycles));
    const Footprint warm = footprints[kWarmUpCycle - 1];
    Footprint worst = warm;
    for (std::size_t at = kWarmUpCycle; at < footprints.size(); ++at) {
        worst.nextHandle = std::max(worst.nextHandle, footprints[at].nextHandle);
        worst.freeTls = std::min(worst.freeTls, footprints[at].freeTls);
        worst.privateKib = std::max(worst.privateKib, footprints[at].privateKib);
    }
    const Footprint& last = footprints.back();
    std::printf("cycles %d to %d: next handle %#lx -> %#lx (worst %#lx), free TLS slots %lu -> %lu (worst %lu), "
                "committed private memory %lu -> %lu KiB (worst %lu)\n",
                warm.cycle, last.cycle, warm.nextHandle, last.nextHandle, worst.nextHandle, warm.freeTls, last.freeTls,
                worst.freeTls, warm.privateKib, last.privateKib, worst.privateKib);
    EXPECT_LE(worst.nextHandle, warm.nextHandle + kHandleSlack) << "handles grow with the cycles";
    EXPECT_GE(worst.freeTls + kTlsSlack, warm.freeTls) << "TLS slots are used up by the cycles";
    EXPECT_LE(worst.privateKib, warm.privateKib + kPrivateKibSlack) << "memory grows with the cycles";
    const auto kept = std::count_if(footprints.begin(), footprints.end(),
                                    [](const Footprint& f) { return f.stillMapped == 1 && f.sameModule == 1; });
    EXPECT_EQ(kept, kCycles) << "the plug-in stays mapped after the host freed it, and the next load gets it again";
}

// The libraries are bound by the first cycle's preparation; later cycles find them bound and call
// their initialisation directly, without another search: the installation's library key may be
// gone by then.
TEST(PluginReload, LaterCyclesUseTheLibrariesTheFirstCycleBound) {
    constexpr int kShortRun = 3;
    StandinState state(L"qv-plugin");
    InstalledHost installed;
    installed.Configure(L"kiv2_api32.dll", StandinDirectory() + L"\\kiv2_api32.dll");
    installed.Configure(L"kpapi32.dll", StandinDirectory() + L"\\kpapi32.dll");
    CyclingHost host(state, kShortRun, installed.exe);
    ASSERT_TRUE(host.Start());
    for (int cycle = 1; cycle <= kShortRun; ++cycle) {
        ASSERT_TRUE(state.WaitForRecords(L"driver.jsonl", cycle)) << "cycle " << cycle << ": no driver configuration";
        if (cycle == 1) installed.RemoveConfiguration();
        ASSERT_TRUE(host.EndCycle(cycle)) << "cycle " << cycle;
    }
    EXPECT_EQ(host.Wait(), 0);
    const std::vector<std::string> output = host.Lines();
    EXPECT_EQ(Results(output, "initialize: "), std::vector<int>(kShortRun, 0)) << Joined(output);
    const std::vector<std::vector<std::string>> logs = LogsOf(host.ProcessId());
    ASSERT_GE(logs.size(), static_cast<std::size_t>(kShortRun));
    for (std::size_t run = logs.size() - kShortRun; run < logs.size(); ++run) {
        EXPECT_EQ(Count(logs[run], "Cannot load"), 0u) << Joined(logs[run]);
        EXPECT_EQ(Count(logs[run], "Connected to KIV core"), 1u) << Joined(logs[run]);
    }
    EXPECT_EQ(EventCount(state, host.ProcessId(), "delay-load-initialize"), static_cast<std::size_t>(kShortRun))
        << "every cycle prepares the settings platform";
}

// Loading the library runs its C++ start-up, which already reaches the thread runtime: a process
// that loads and frees the plug-in without creating any object must keep its footprint as well.
TEST(PluginReload, LoadingAndFreeingAloneKeepsTheFootprintFlat) {
    const std::wstring path = BinDirectory() + L"\\kiv2_dns32.dll";
    ProcessFootprint warm;
    ProcessFootprint worst;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        HMODULE module = LoadLibraryW(path.c_str());
        ASSERT_NE(module, nullptr) << GetLastError();
        EXPECT_NE(GetProcAddress(module, kHosterCreateContextExport), nullptr);
        FreeLibrary(module);
        const ProcessFootprint now = MeasureProcessFootprint();
        if (cycle == kWarmUpCycle) worst = warm = now;
        if (cycle <= kWarmUpCycle) continue;
        worst.nextHandle = std::max(worst.nextHandle, now.nextHandle);
        worst.freeTlsSlots = std::min(worst.freeTlsSlots, now.freeTlsSlots);
        worst.committedPrivateBytes = std::max(worst.committedPrivateBytes, now.committedPrivateBytes);
    }
    std::printf("cycles %d to %d, loaded and freed only: worst next handle %#lx (warm %#lx), free TLS slots %lu "
                "(warm %lu), committed private memory %lu KiB (warm %lu)\n",
                kWarmUpCycle, kCycles, static_cast<unsigned long>(worst.nextHandle),
                static_cast<unsigned long>(warm.nextHandle), worst.freeTlsSlots, warm.freeTlsSlots,
                static_cast<unsigned long>(worst.committedPrivateBytes / 1024),
                static_cast<unsigned long>(warm.committedPrivateBytes / 1024));
    EXPECT_LE(worst.nextHandle, warm.nextHandle + kHandleSlack) << "handles grow with the cycles";
    EXPECT_GE(worst.freeTlsSlots + kTlsSlack, warm.freeTlsSlots) << "TLS slots are used up by the cycles";
    EXPECT_LE(worst.committedPrivateBytes / 1024, warm.committedPrivateBytes / 1024 + kPrivateKibSlack)
        << "memory grows with the cycles";
    EXPECT_NE(GetModuleHandleW(path.c_str()), nullptr) << "the plug-in stays mapped after it was freed";
}

}  // namespace
