// Wide texts are printed with %ls, which means a wide string in the runtime's printf family
// whichever printf semantics the C++ library selects.
//
// kiv2host: a small host process of the project's own. It loads a plug-in DLL by path, creates
// the plug-in through its export, initializes it, runs it on a thread of its own, stops it on
// Ctrl+C, when a named event is set or after a given time, destroys it, frees the library and
// reports each result. With --cycles it does all of that again, as a host that unloads and loads
// its plug-ins while it lives, and reports what the process holds after each cycle. With
// --configured-event it times the start instead (StartupTiming) and stops the plug-in as soon as
// its first driver configuration has arrived.
#include <windows.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "base/UniqueAny.h"
#include "host/HostText.h"
#include "host/ProcessFootprint.h"
#include "host/StartupTiming.h"
#include "platform/HosterPlugin.h"

namespace {

struct Options {
    std::wstring plugin;
    std::wstring text = L"kiv2host";
    long seconds = -1;       // for each cycle; -1: until Ctrl+C or the stop event
    std::wstring stopEvent;  // a named event that also stops the plug-in when set
    long cycles = 1;
    std::wstring configuredEvent;  // set by the stand-in core at each driver configuration
    bool markPhases = false;
};

constexpr long kMaxSeconds = 86400;
constexpr long kMaxCycles = 1000000;
// How long a timed start waits for the first driver configuration without --seconds.
constexpr DWORD kConfiguredWaitMs = 60000;

HANDLE g_interrupt = nullptr;
HANDLE g_stopEvent = nullptr;
HANDLE g_configured = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
    SetEvent(g_interrupt);
    return TRUE;
}

bool Interrupted() { return WaitForSingleObject(g_interrupt, 0) == WAIT_OBJECT_0; }

void Usage() {
    std::fwprintf(stderr, L"usage: kiv2host [--seconds N] [--stop-event NAME] [--cycles N] [--text TEXT]\n"
                          L"                [--configured-event NAME [--mark-phases]] PLUGIN.dll\n"
                          L"  loads PLUGIN.dll, creates, initializes and runs the plug-in, and stops it\n"
                          L"  after N seconds, when the named event NAME is set, or on Ctrl+C; then destroys\n"
                          L"  it and frees the library. --cycles N does that N times in this process (the\n"
                          L"  time limit holds for each cycle, the stop event is reset after each one,\n"
                          L"  Ctrl+C ends the cycles) and prints a footprint line after each cycle.\n"
                          L"  --configured-event NAME times the start: the host creates the event NAME, waits\n"
                          L"  (at most N seconds, else 60) until the stand-in core sets it at the plug-in's\n"
                          L"  first driver configuration, prints a timing line and stops the plug-in.\n"
                          L"  --mark-phases begins each timed phase with a named request a server trace shows\n");
}

bool ParseNumber(const wchar_t* text, long lowest, long highest, long& number) {
    wchar_t* end = nullptr;
    errno = 0;
    long value = std::wcstol(text, &end, 10);
    if (end == text || *end != L'\0' || errno != 0 || value < lowest || value > highest) return false;
    number = value;
    return true;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--seconds" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], 0, kMaxSeconds, options.seconds)) {
                std::fwprintf(stderr, L"kiv2host: --seconds needs a number from 0 to %ld, got \"%ls\"\n", kMaxSeconds,
                              argv[i]);
                return false;
            }
        } else if (arg == L"--cycles" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], 1, kMaxCycles, options.cycles)) {
                std::fwprintf(stderr, L"kiv2host: --cycles needs a number from 1 to %ld, got \"%ls\"\n", kMaxCycles,
                              argv[i]);
                return false;
            }
        } else if (arg == L"--stop-event" && i + 1 < argc) {
            options.stopEvent = argv[++i];
            if (options.stopEvent.empty()) {
                std::fwprintf(stderr, L"kiv2host: --stop-event needs a name\n");
                return false;
            }
        } else if (arg == L"--text" && i + 1 < argc) {
            options.text = argv[++i];
        } else if (arg == L"--configured-event" && i + 1 < argc) {
            options.configuredEvent = argv[++i];
            if (options.configuredEvent.empty()) {
                std::fwprintf(stderr, L"kiv2host: --configured-event needs a name\n");
                return false;
            }
        } else if (arg == L"--mark-phases") {
            options.markPhases = true;
        } else if (arg == L"--help" || arg == L"-h") {
            return false;
        } else if (!arg.empty() && arg[0] == L'-') {
            std::fwprintf(stderr, L"kiv2host: unknown or incomplete option \"%ls\"\n", arg.c_str());
            return false;
        } else if (options.plugin.empty()) {
            options.plugin = arg;
        } else {
            std::fwprintf(stderr, L"kiv2host: more than one plug-in given\n");
            return false;
        }
    }
    if (options.markPhases && options.configuredEvent.empty()) {
        std::fwprintf(stderr, L"kiv2host: --mark-phases marks a timed start: it needs --configured-event\n");
        return false;
    }
    if (options.plugin.empty()) std::fwprintf(stderr, L"kiv2host: no plug-in DLL given\n");
    return !options.plugin.empty();
}

struct RunThread {
    HosterPluginContext* table;
    std::int32_t result = -1;
};

DWORD WINAPI RunPlugin(void* parameter) {
    auto* run = static_cast<RunThread*>(parameter);
    run->result = run->table->run(run->table->object, 0);
    return 0;
}

void Say(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfwprintf(stdout, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

// A timed start: waits until the stand-in core sets the configured event (at most --seconds, else
// kConfiguredWaitMs), ends the run phase and prints the timing line. False when the run ended,
// Ctrl+C came or the time ran out first.
bool AwaitConfiguration(HANDLE thread, const Options& options, StartupTiming& timing) {
    HANDLE waits[3] = {g_interrupt, thread, g_configured};
    const DWORD limit = options.seconds < 0 ? kConfiguredWaitMs : static_cast<DWORD>(options.seconds) * 1000;
    if (WaitForMultipleObjects(3, waits, FALSE, limit) != WAIT_OBJECT_0 + 2) {
        std::fwprintf(stderr, L"kiv2host: no driver configuration arrived within %lu ms of run\n",
                      static_cast<unsigned long>(limit));
        return false;
    }
    timing.End(StartupTiming::kRun);
    Say(L"%ls\n", timing.Line().c_str());
    return true;
}

// Runs an initialized plug-in on a thread of its own until it ends by itself or is stopped; a
// timed start is stopped as soon as its first driver configuration has arrived.
// 0, 1 when run failed (or a timed start saw no configuration), 2 when the thread could not be started.
int RunUntilStopped(HosterPluginContext& table, const Options& options, StartupTiming* timing) {
    RunThread run{&table};
    if (timing) timing->Begin(StartupTiming::kRun);
    qv::base::UniqueHandle thread(CreateThread(nullptr, 0, RunPlugin, &run, 0, nullptr));
    if (!thread) {
        std::fwprintf(stderr, L"kiv2host: cannot start the run thread (error %lu)\n", GetLastError());
        return 2;
    }
    bool configured = true;
    DWORD woke = WAIT_TIMEOUT;
    if (timing) {
        configured = AwaitConfiguration(thread.Get(), options, *timing);
        if (WaitForSingleObject(thread.Get(), 0) == WAIT_OBJECT_0) woke = WAIT_OBJECT_0 + 1;
    } else {
        Say(options.seconds < 0 ? L"running until Ctrl+C\n" : L"running for %ld s\n", options.seconds);
        HANDLE waits[3] = {g_interrupt, thread.Get(), g_stopEvent};
        DWORD count = g_stopEvent != nullptr ? 3 : 2;
        DWORD timeout = options.seconds < 0 ? INFINITE : static_cast<DWORD>(options.seconds) * 1000;
        woke = WaitForMultipleObjects(count, waits, FALSE, timeout);
    }
    if (woke != WAIT_OBJECT_0 + 1) {
        Say(L"stop: %d\n", table.stop(table.object));
        WaitForSingleObject(thread.Get(), INFINITE);
    }
    thread.Reset();
    Say(L"run: %d\n", run.result);
    return run.result == 0 && configured ? 0 : 1;
}

// One plug-in object of a loaded library, from creation to destruction.
int DrivePlugin(HosterCreateContextEntry create, const Options& options, StartupTiming* timing) {
    HosterPluginContext table{};
    if (timing) timing->Begin(StartupTiming::kExport);
    create(&table, sizeof(table));
    if (timing) timing->End(StartupTiming::kExport);
    Say(L"create: object %p\n", table.object);

    std::wstring text = options.text;
    HosterInterface host{};
    host.hostContext = &text;
    host.getText = HostGetText;
    host.freeText = HostFreeText;
    if (timing) timing->Begin(StartupTiming::kInitialize);
    std::int32_t initialized = table.initialize(table.object, &host);
    if (timing) timing->End(StartupTiming::kInitialize);
    Say(L"initialize: %d\n", initialized);

    int result = initialized == 0 ? RunUntilStopped(table, options, timing) : 1;
    table.destroy(table.object);
    Say(L"destroy: done\n");
    return result;
}

// One cycle: load the library by its full path, drive one plug-in object, free the library.
// 0, 1 when the plug-in failed, 2 when the library cannot be used.
int RunCycle(const wchar_t* path, const Options& options, HMODULE& loadedAt) {
    StartupTiming timing(options.markPhases);
    StartupTiming* timed = options.configuredEvent.empty() ? nullptr : &timing;
    if (timed && !timing.Ready()) {
        std::fwprintf(stderr, L"kiv2host: no performance counter to time the start with\n");
        return 2;
    }
    if (timed) timing.Begin(StartupTiming::kLoad);
    qv::base::UniqueModule module(LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    loadedAt = module.Get();
    if (!module) {
        std::fwprintf(stderr, L"kiv2host: cannot load %ls (error %lu)\n", path, GetLastError());
        return 2;
    }
    auto create = reinterpret_cast<HosterCreateContextEntry>(
        reinterpret_cast<void*>(GetProcAddress(module.Get(), kHosterCreateContextExport)));
    if (timed) timing.End(StartupTiming::kLoad);
    int result = 2;
    if (create == nullptr) {
        std::fwprintf(stderr, L"kiv2host: %ls does not export _HosterPluginCreateContext@8\n", path);
    } else {
        result = DrivePlugin(create, options, timed);
    }
    // Freed here, before the caller measures what the cycle left behind.
    module.Reset();
    return result;
}

// One line per cycle, "key=value" fields: the process's footprint after the library was freed,
// where it was loaded, whether that was the previous cycle's address, and whether the image is
// still mapped although this host has freed it.
void PrintFootprint(long cycle, HMODULE loadedAt, HMODULE previous, const wchar_t* path) {
    const bool stillMapped = GetModuleHandleW(path) != nullptr;
    const ProcessFootprint footprint = MeasureProcessFootprint();
    Say(L"footprint: cycle=%ld next-handle=%#lx free-tls=%lu private-kib=%lu module=%#lx same-module=%d "
        L"still-mapped=%d\n",
        cycle, static_cast<unsigned long>(footprint.nextHandle), footprint.freeTlsSlots,
        static_cast<unsigned long>(footprint.committedPrivateBytes / 1024),
        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(loadedAt)),
        previous == nullptr || previous == loadedAt ? 1 : 0, stillMapped ? 1 : 0);
}

int Drive(const Options& options) {
    wchar_t full[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(options.plugin.c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4) {
        std::fwprintf(stderr, L"kiv2host: bad plug-in path \"%ls\"\n", options.plugin.c_str());
        return 2;
    }
    HMODULE previous = nullptr;
    for (long cycle = 1; cycle <= options.cycles; ++cycle) {
        if (options.cycles > 1) Say(L"cycle: %ld\n", cycle);
        HMODULE loadedAt = nullptr;
        const int result = RunCycle(full, options, loadedAt);
        // Reset before the footprint line: whoever waits for that line may set the event again.
        if (g_stopEvent != nullptr) ResetEvent(g_stopEvent);
        if (g_configured != nullptr) ResetEvent(g_configured);
        if (loadedAt != nullptr) PrintFootprint(cycle, loadedAt, previous, full);
        if (result != 0) return result;
        if (Interrupted()) break;
        previous = loadedAt;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    g_interrupt = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!options.stopEvent.empty()) {
        g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, options.stopEvent.c_str());
        if (g_stopEvent == nullptr) {
            std::fwprintf(stderr, L"kiv2host: cannot open the event \"%ls\" (error %lu)\n", options.stopEvent.c_str(),
                          GetLastError());
            return 2;
        }
    }
    if (!options.configuredEvent.empty()) {
        // A name already in use could be set by someone else at any moment: no timing with it.
        g_configured = CreateEventW(nullptr, TRUE, FALSE, options.configuredEvent.c_str());
        if (g_configured == nullptr) {
            std::fwprintf(stderr, L"kiv2host: cannot create the event \"%ls\" (error %lu)\n",
                          options.configuredEvent.c_str(), GetLastError());
            return 2;
        }
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            std::fwprintf(stderr,
                          L"kiv2host: the event \"%ls\" exists already; a timed start needs a name of its own\n",
                          options.configuredEvent.c_str());
            CloseHandle(g_configured);
            return 2;
        }
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    int result = Drive(options);
    if (g_configured != nullptr) CloseHandle(g_configured);
    if (g_stopEvent != nullptr) CloseHandle(g_stopEvent);
    CloseHandle(g_interrupt);
    return result;
}
