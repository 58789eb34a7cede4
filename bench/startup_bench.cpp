// The plug-in's start against its floor, in the prefix this runs in: the stand-in host times
// LoadLibrary, the export, initialize and run up to the first driver configuration, each start in
// a fresh host process, for the plug-in and for the floor (bench/floor: the same contract and
// the same closed-library calls, nothing else), with the same stand-ins and settings, taking
// turns. Each phase is printed as the ratio plug-in / floor of the same repeat, min/median/max.
// Then a notification with 1,000 domains at log level 4, against the same run with the
// suppressed list line removed (NotificationCost.h). In the 64-bit prefix it ends with the two
// headline lines for scripts:
//   figure startup_ratio_median <x>   (initialize to first driver configuration)
//   figure suppressed_list_ratio <x>
// With --requests TRACE it instead makes one marked start of each and counts their server
// requests per phase in TRACE, the request trace of a server started for it
// (bench/server-requests.sh).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/NotificationCost.h"
#include "bench/ServerTrace.h"
#include "bench/Spread.h"
#include "bench/StartupRunner.h"
#include "bench/StartupSettings.h"
#include "dns/SettingNames.h"
#include "logging/LogLevels.h"
#include "logging/QvZrbLog.h"
#include "logging/tests/LogTestSupport.h"
#include "tests/support/BinFolders.h"
#include "tests/support/ScratchValues.h"
#include "tests/support/StandinState.h"
#include "tests/support/TestFiles.h"

using bench::Spread;
using bench::SpreadOf;
using startup_bench::PhaseRequests;
using startup_bench::StartupRunner;
using startup_bench::StartupSample;

namespace {

constexpr int kDefaultRepeats = 15;
constexpr int kMinRepeats = 10;
constexpr int kMaxRepeats = 1000;
constexpr double kStartupTarget = 1.25;
constexpr std::size_t kNotificationDomains = 1000;
constexpr int kNotificationRounds = 21;
constexpr int kNotificationsPerRound = 30;
constexpr wchar_t kLibraryKey[] = L"SOFTWARE\\Quorvex\\ZRB\\Delay loading\\1400";
constexpr wchar_t kLoggingKey[] = L"SOFTWARE\\Quorvex\\ZRB\\Logging";

struct Options {
    int repeats = kDefaultRepeats;
    std::wstring trace;  // --requests: count server requests in this trace instead of timing
    bool detail = false;
};

void Usage() {
    std::fwprintf(stderr,
                  L"usage: startup_bench [--repeats N] | --requests TRACE [--detail]\n"
                  L"  times the plug-in's start against its floor, N interleaved repeats (%d to %d,\n"
                  L"  default %d), then a notification with the list line suppressed; or counts the\n"
                  L"  server requests per phase of one start of each in TRACE, the trace of a server\n"
                  L"  started with -d1 (--detail: also the named objects they touch)\n",
                  kMinRepeats, kMaxRepeats, kDefaultRepeats);
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--repeats" && i + 1 < argc) {
            wchar_t* end = nullptr;
            const long value = std::wcstol(argv[++i], &end, 10);
            if (end == argv[i] || *end != L'\0' || value < kMinRepeats || value > kMaxRepeats) {
                std::fwprintf(stderr, L"startup_bench: --repeats needs a number from %d to %d, got \"%ls\"\n",
                              kMinRepeats, kMaxRepeats, argv[i]);
                return false;
            }
            options.repeats = static_cast<int>(value);
        } else if (arg == L"--requests" && i + 1 < argc) {
            options.trace = argv[++i];
        } else if (arg == L"--detail") {
            options.detail = true;
        } else {
            std::fwprintf(stderr, L"startup_bench: unknown or incomplete option \"%ls\"\n", arg.c_str());
            return false;
        }
    }
    if (options.detail && options.trace.empty()) {
        std::fwprintf(stderr, L"startup_bench: --detail goes with --requests\n");
        return false;
    }
    return true;
}

bool IsWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// The plug-in's log folder in the machine root of this prefix.
std::wstring PluginLogFolder() {
    wchar_t data[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return std::wstring(data, length) + L"\\Quorvex\\Log\\KIV";
}

// Everything a start reads, set for the benchmark and put back at the end: the stand-ins where
// the plug-in looks for them, the logging configuration's keys without "LogLevel" (the plug-in's
// own level 4), a log that no start rotates (the generations of earlier runs go), the settings
// both runs configure the driver with.
class Installation {
public:
    Installation() : registry(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY), state(L"startup-bench") {}

    bool Prepare() {
        const std::wstring standins = testing_support::StandinDirectory();
        bool ready = state.Ready() &&
                     registry.SetString(kLibraryKey, L"kiv2_api32.dll", standins + L"\\kiv2_api32.dll") &&
                     registry.SetString(kLibraryKey, L"kpapi32.dll", standins + L"\\kpapi32.dll");
        // The configuration keys exist, as an installation that configures its logs has them, but
        // hold no level: each of the plug-in's reads goes through all three.
        for (const std::wstring& key : {std::wstring(kLoggingKey), std::wstring(kLoggingKey) + L"\\KIV",
                                        std::wstring(kLoggingKey) + L"\\KIV\\dns"}) {
            ready = ready && registry.MakeKey(key);
            registry.Remove(key, L"LogLevel");
        }
        const std::wstring logs = PluginLogFolder();
        for (const wchar_t* name : {L"dns.log", L"dns.1.log", L"dns.2.log"}) DeleteFileW((logs + L"\\" + name).c_str());
        nlohmann::json settings = {{kiv2::um::kIsolationEnabledSetting, startup_bench::kIsolation},
                                   {kiv2::um::kIsolationDomainsSetting, startup_bench::Domains()}};
        ready = ready && state.WriteSettings(settings);
        if (!ready) std::fprintf(stderr, "startup_bench: cannot prepare the registry or the stand-ins' state\n");
        return ready;
    }
    void Restore() { registry.RestoreAll(); }
    const testing_support::StandinState& State() const { return state; }

private:
    testing_support::ScratchValues registry;
    testing_support::StandinState state;
};

struct Dlls {
    std::wstring plugin = testing_support::BinDirectory() + L"\\kiv2_dns32.dll";
    std::wstring floor = testing_support::BinDirectory() + L"\\startup_floor.dll";
};

// Every start configured the driver, each with the same bytes.
bool SameDriverCalls(const testing_support::StandinState& state, std::size_t starts) {
    const std::vector<nlohmann::json> calls = state.DriverCalls();
    std::set<std::string> blobs;
    for (const nlohmann::json& call : calls) blobs.insert(call.value("hex", std::string()));
    if (calls.size() == starts && blobs.size() == 1) return true;
    std::fprintf(stderr, "startup_bench: %zu starts made %zu driver configurations with %zu different blobs\n", starts,
                 calls.size(), blobs.size());
    return false;
}

struct Phase {
    const char* name;
    std::function<double(const StartupSample&)> of;
    bool headline;
};

const std::vector<Phase>& Phases() {
    static const std::vector<Phase> phases = {
        {"load (LoadLibrary, GetProcAddress)", [](const StartupSample& s) { return s.load; }, false},
        {"export alone", [](const StartupSample& s) { return s.exportCall; }, false},
        {"initialize alone", [](const StartupSample& s) { return s.initialize; }, false},
        {"initialize to first driver configuration", [](const StartupSample& s) { return s.initialize + s.run; }, true},
        {"the whole start", [](const StartupSample& s) { return s.load + s.exportCall + s.initialize + s.run; }, false},
    };
    return phases;
}

// The median ratio of the headline phase.
double PrintStartupTable(const std::vector<StartupSample>& plugin, const std::vector<StartupSample>& floor,
                         const char* prefix) {
    std::printf("start-up of the plug-in against its floor, %s prefix: %zu starts of each, taking turns, each in a "
                "fresh host (after one warm-up start each)\n",
                prefix, plugin.size());
    std::printf("%-42s %12s %12s %10s %10s %10s\n", "phase", "plug-in us", "floor us", "ratio min", "median", "max");
    double headline = 0;
    for (const Phase& phase : Phases()) {
        std::vector<double> ours, theirs, ratios;
        for (std::size_t i = 0; i < plugin.size(); ++i) {
            ours.push_back(phase.of(plugin[i]));
            theirs.push_back(phase.of(floor[i]));
            ratios.push_back(phase.of(plugin[i]) / std::max(phase.of(floor[i]), 0.1));
        }
        const Spread ratio = SpreadOf(ratios);
        std::printf("%-42s %12.1f %12.1f %9.2fx %9.2fx %9.2fx", phase.name, SpreadOf(ours).median,
                    SpreadOf(theirs).median, ratio.min, ratio.median, ratio.max);
        if (phase.headline) {
            headline = ratio.median;
            std::printf("  (target <= %.2f)", kStartupTarget);
        }
        std::printf("\n");
    }
    return headline;
}

bool TimedStarts(StartupRunner& runner, const Dlls& dlls, int repeats, std::vector<StartupSample>& plugin,
                 std::vector<StartupSample>& floor) {
    StartupSample sample;
    if (!runner.Run(dlls.plugin, false, sample) || !runner.Run(dlls.floor, false, sample)) return false;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        // Each goes first every other repeat: neither always meets the other's leftovers.
        StartupSample ours, theirs;
        const bool pluginFirst = repeat % 2 == 0;
        if (!runner.Run(pluginFirst ? dlls.plugin : dlls.floor, false, pluginFirst ? ours : theirs) ||
            !runner.Run(pluginFirst ? dlls.floor : dlls.plugin, false, pluginFirst ? theirs : ours))
            return false;
        plugin.push_back(ours);
        floor.push_back(theirs);
    }
    return true;
}

std::map<std::string, PhaseRequests> ByPhase(const std::vector<PhaseRequests>& phases) {
    std::map<std::string, PhaseRequests> byName;
    for (const PhaseRequests& phase : phases) byName[phase.phase] = phase;
    return byName;
}

// Rows where the two differ, largest difference first.
void PrintDifferences(const std::map<std::string, int>& ours, const std::map<std::string, int>& theirs) {
    std::vector<std::pair<int, std::string>> rows;
    std::set<std::string> names;
    for (const auto& entry : ours) names.insert(entry.first);
    for (const auto& entry : theirs) names.insert(entry.first);
    auto count = [](const std::map<std::string, int>& counts, const std::string& name) {
        auto found = counts.find(name);
        return found != counts.end() ? found->second : 0;
    };
    for (const std::string& name : names) {
        const int difference = count(ours, name) - count(theirs, name);
        if (difference != 0) rows.emplace_back(-difference, name);
    }
    std::sort(rows.begin(), rows.end());
    for (const auto& row : rows)
        std::printf("    %-60s %8d %8d %+8d\n", row.second.c_str(), count(ours, row.second), count(theirs, row.second),
                    -row.first);
}

int CountRequests(StartupRunner& runner, const Dlls& dlls, const Options& options, const char* prefix) {
    StartupSample plugin, floor, warm;
    if (!runner.Run(dlls.plugin, false, warm) || !runner.Run(dlls.floor, false, warm) ||
        !runner.Run(dlls.plugin, true, plugin) || !runner.Run(dlls.floor, true, floor))
        return 1;
    const std::string text = testing_support::ReadWholeFile(options.trace);
    startup_bench::ServerTrace trace;
    trace.AddText(text);
    auto ours = ByPhase(trace.Phases(plugin.processId));
    auto theirs = ByPhase(trace.Phases(floor.processId));
    const char* const phases[][2] = {{"load", "load"},
                                     {"export", "export"},
                                     {"initialize", "initialize"},
                                     {"run", "run to the first driver configuration"}};
    for (const auto& phase : phases) {
        if (!ours[phase[0]].ended || !theirs[phase[0]].ended) {
            std::fprintf(stderr, "startup_bench: the trace %ls holds no whole %s phase of process %04lx and %04lx\n",
                         options.trace.c_str(), phase[0], plugin.processId, floor.processId);
            return 1;
        }
    }
    std::printf("server requests per phase, %s prefix: one start of each (host processes %04lx and %04lx)\n", prefix,
                plugin.processId, floor.processId);
    std::printf("%-42s %8s %8s %8s\n", "phase", "plug-in", "floor", "more");
    int ourTotal = 0, theirTotal = 0;
    for (const auto& phase : phases) {
        const int a = ours[phase[0]].total, b = theirs[phase[0]].total;
        ourTotal += a;
        theirTotal += b;
        std::printf("%-42s %8d %8d %+8d\n", phase[1], a, b, a - b);
    }
    std::printf("%-42s %8d %8d %+8d\n", "the whole start", ourTotal, theirTotal, ourTotal - theirTotal);
    for (const auto& phase : phases) {
        std::printf("  %s, requests where the two differ:                  plug-in    floor     more\n", phase[1]);
        PrintDifferences(ours[phase[0]].kinds, theirs[phase[0]].kinds);
        if (options.detail) {
            std::printf("  %s, named objects where the two differ:\n", phase[1]);
            PrintDifferences(ours[phase[0]].objects, theirs[phase[0]].objects);
        }
    }
    return 0;
}

// The notification with the list line suppressed, in a log of this process's own at level 4.
double MeasureSuppressedList() {
    logging_tests::TempFolder root;
    logging_tests::PrivateHives hives;
    hives.SetMachineRoot(root.Path());
    QvZrbLogOpenNsW(nullptr, L"Bench", L"notification", QvZrbLogging::LogLevelInfo, 0);
    const startup_bench::NotificationFigures figures =
        startup_bench::MeasureNotification(kNotificationDomains, kNotificationRounds, kNotificationsPerRound);
    QvZrbLogClose();
    std::printf("notification with %zu domains at log level 4 against the same without the list's debug line: "
                "%.1f us against %.1f us, %d rounds of %d each\n",
                kNotificationDomains, figures.handlerUs, figures.floorUs, kNotificationRounds, kNotificationsPerRound);
    std::printf("  ratio min %.2fx  median %.2fx  max %.2fx  (nothing paid for the suppressed line: 1.00)\n",
                figures.ratio.min, figures.ratio.median, figures.ratio.max);
    return figures.ratio.median;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    const bool wow64 = IsWow64();
    const char* prefix = wow64 ? "64-bit" : "32-bit";
    const Dlls dlls;
    double startupRatio = 0;
    {
        Installation installation;
        if (!installation.Prepare()) return 1;
        StartupRunner runner(installation.State());
        if (!options.trace.empty()) return CountRequests(runner, dlls, options, prefix);

        std::vector<StartupSample> plugin, floor;
        if (!TimedStarts(runner, dlls, options.repeats, plugin, floor)) return 1;
        if (!SameDriverCalls(installation.State(), 2 * plugin.size() + 2)) return 1;
        startupRatio = PrintStartupTable(plugin, floor, prefix);
        installation.Restore();
    }
    const double suppressedRatio = MeasureSuppressedList();
    if (wow64) {
        std::printf("figure startup_ratio_median %.2f\n", startupRatio);
        std::printf("figure suppressed_list_ratio %.2f\n", suppressedRatio);
    }
    return 0;
}
