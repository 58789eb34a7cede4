// The plug-in's start against its floor, in the prefix this runs in: the stand-in host times
// LoadLibrary, the export, initialize and run up to the first driver configuration, each start in
// a fresh host process, for the plug-in and for the floor (bench/floor: the same contract and
// the same closed-library calls, nothing else), with the same stand-ins and settings, taking
// turns. Each phase is printed as medians, what the plug-in adds, and the ratio plug-in / floor of
// the same repeat, min/median/max.
// Then a notification with 1,000 domains at log level 4, against the same run with the
// suppressed list line removed (NotificationCost.h). In the 64-bit prefix it ends with the two
// headline lines for scripts:
//   figure startup_ratio_median <x>   (initialize to first driver configuration)
//   figure suppressed_list_ratio <x>
// With --requests TRACE it instead makes marked starts of each and counts their server requests
// per phase in TRACE, the request trace of a server started for it (bench/server-requests.sh).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bench/NotificationCost.h"
#include "bench/RequestTable.h"
#include "bench/ServerTrace.h"
#include "bench/Spread.h"
#include "bench/StartupInstallation.h"
#include "bench/StartupRunner.h"
#include "logging/LogLevels.h"
#include "logging/QvZrbLog.h"
#include "logging/tests/LogTestSupport.h"
#include "tests/support/BinFolders.h"
#include "tests/support/StandinState.h"
#include "tests/support/TestFiles.h"

using bench::Spread;
using bench::SpreadOf;
using startup_bench::StartupInstallation;
using startup_bench::StartupRunner;
using startup_bench::StartupSample;

namespace {

constexpr int kDefaultRepeats = 21;
constexpr int kMinRepeats = 10;
constexpr int kMaxRepeats = 1000;
constexpr double kStartupTarget = 1.25;
constexpr std::size_t kNotificationDomains = 1000;
constexpr int kNotificationRounds = 21;
constexpr int kNotificationsPerRound = 30;
// Marked starts of each whose server requests are counted: the stand-ins' own threads (a watcher
// that polls, deliveries) add a varying number to a start.
constexpr int kCountedStarts = 5;

struct Options {
    int repeats = kDefaultRepeats;
    std::wstring trace;  // --requests: count server requests in this trace instead of timing
    bool detail = false;
};

// Exit code 2.
int Usage() {
    std::fwprintf(stderr,
                  L"usage: startup_bench [--repeats N] | --requests TRACE [--detail]\n"
                  L"  times the plug-in's start against its floor, N interleaved repeats (%d to %d,\n"
                  L"  default %d), then a notification with the list line suppressed; or counts the\n"
                  L"  server requests per phase of %d marked starts of each in TRACE, the trace of a\n"
                  L"  server started with -d1 (--detail: also the named objects they touch)\n",
                  kMinRepeats, kMaxRepeats, kDefaultRepeats, kCountedStarts);
    return 2;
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
    // "own us": the median of the repeats' differences, what the plug-in adds to the floor.
    std::printf("%-42s %11s %11s %11s %10s %8s %8s\n", "phase", "plug-in us", "floor us", "own us", "ratio min",
                "median", "max");
    double headline = 0;
    for (const Phase& phase : Phases()) {
        std::vector<double> ours, theirs, own, ratios;
        for (std::size_t i = 0; i < plugin.size(); ++i) {
            ours.push_back(phase.of(plugin[i]));
            theirs.push_back(phase.of(floor[i]));
            own.push_back(phase.of(plugin[i]) - phase.of(floor[i]));
            ratios.push_back(phase.of(plugin[i]) / std::max(phase.of(floor[i]), 0.1));
        }
        const Spread ratio = SpreadOf(ratios);
        std::printf("%-42s %11.1f %11.1f %11.1f %9.2fx %7.2fx %7.2fx", phase.name, SpreadOf(ours).median,
                    SpreadOf(theirs).median, SpreadOf(own).median, ratio.min, ratio.median, ratio.max);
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

// Marked starts of each, taking turns after one warm-up start each, counted in the trace.
int CountRequests(StartupRunner& runner, const Dlls& dlls, const Options& options, const char* prefix) {
    StartupSample sample;
    if (!runner.Run(dlls.plugin, false, sample) || !runner.Run(dlls.floor, false, sample)) return 1;
    std::vector<DWORD> plugin, floor;
    for (int start = 0; start < kCountedStarts; ++start) {
        if (!runner.Run(dlls.plugin, true, sample)) return 1;
        plugin.push_back(sample.processId);
        if (!runner.Run(dlls.floor, true, sample)) return 1;
        floor.push_back(sample.processId);
    }
    startup_bench::ServerTrace trace;
    trace.AddText(testing_support::ReadWholeFile(options.trace));
    return startup_bench::PrintRequestTable(trace, plugin, floor, prefix, options.detail) ? 0 : 1;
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
    if (!ParseOptions(argc, argv, options)) return Usage();
    const bool wow64 = IsWow64();
    const char* prefix = wow64 ? "64-bit" : "32-bit";
    const Dlls dlls;
    double startupRatio = 0;
    {
        StartupInstallation installation;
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
