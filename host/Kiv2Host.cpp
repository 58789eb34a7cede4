// Wide texts are printed with %ls, which means a wide string in the runtime's printf family
// whichever printf semantics the C++ library selects.
//
// kiv2host: a small host process of the project's own. It loads a plug-in DLL by path, creates
// the plug-in through its export, initializes it, runs it on a thread of its own, stops it on
// Ctrl+C or after a given time, destroys it and reports each result.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/HosterPlugin.h"

namespace {

struct Options {
    std::wstring plugin;
    std::wstring text = L"kiv2host";
    long seconds = -1;  // -1: until Ctrl+C
    std::wstring stopEvent;  // a named event that also stops the plug-in when set
};

HANDLE g_interrupt = nullptr;
HANDLE g_stopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
    SetEvent(g_interrupt);
    return TRUE;
}

void Usage() {
    std::fwprintf(stderr,
                  L"usage: kiv2host [--seconds N] [--stop-event NAME] [--text TEXT] PLUGIN.dll\n"
                  L"  loads PLUGIN.dll, creates, initializes and runs the plug-in, and stops it\n"
                  L"  after N seconds, when the named event NAME is set, or on Ctrl+C\n");
}

bool ParseSeconds(const wchar_t* text, long& seconds) {
    wchar_t* end = nullptr;
    long value = std::wcstol(text, &end, 10);
    if (end == text || *end != L'\0' || value < 0 || value > 86400) return false;
    seconds = value;
    return true;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--seconds" && i + 1 < argc) {
            if (!ParseSeconds(argv[++i], options.seconds)) {
                std::fwprintf(stderr, L"kiv2host: --seconds needs a number from 0 to 86400, got \"%ls\"\n", argv[i]);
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
    if (options.plugin.empty()) std::fwprintf(stderr, L"kiv2host: no plug-in DLL given\n");
    return !options.plugin.empty();
}

// The host text lives in the host; the plug-in copies it and gives it back through freeText.
const wchar_t* __stdcall HostGetText(void* hostContext) {
    const std::wstring& text = *static_cast<const std::wstring*>(hostContext);
    wchar_t* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size());
    return copy;
}

void __stdcall HostFreeText(const wchar_t* text) { std::free(const_cast<wchar_t*>(text)); }

struct RunThread {
    HosterPluginContext* table;
    std::int32_t result = -1;
};

DWORD WINAPI RunPlugin(void* parameter) {
    auto* run = static_cast<RunThread*>(parameter);
    run->result = run->table->run(run->table->object, 0);
    return 0;
}

int Drive(const Options& options) {
    wchar_t full[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(options.plugin.c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4) {
        std::fwprintf(stderr, L"kiv2host: bad plug-in path \"%ls\"\n", options.plugin.c_str());
        return 2;
    }
    HMODULE module = LoadLibraryExW(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        std::fwprintf(stderr, L"kiv2host: cannot load %ls (error %lu)\n", full, GetLastError());
        return 2;
    }
    auto create = reinterpret_cast<HosterCreateContextEntry>(
        reinterpret_cast<void*>(GetProcAddress(module, kHosterCreateContextExport)));
    if (create == nullptr) {
        std::fwprintf(stderr, L"kiv2host: %ls does not export _HosterPluginCreateContext@8\n", full);
        FreeLibrary(module);
        return 2;
    }

    HosterPluginContext table{};
    create(&table, sizeof(table));
    std::wprintf(L"create: object %p\n", table.object);
    std::fflush(stdout);

    std::wstring text = options.text;
    HosterInterface host{};
    host.hostContext = &text;
    host.getText = HostGetText;
    host.freeText = HostFreeText;
    std::int32_t initialized = table.initialize(table.object, &host);
    std::wprintf(L"initialize: %d\n", initialized);
    std::fflush(stdout);

    int exitCode = 0;
    if (initialized == 0) {
        RunThread run{&table};
        HANDLE thread = CreateThread(nullptr, 0, RunPlugin, &run, 0, nullptr);
        if (thread == nullptr) {
            std::fwprintf(stderr, L"kiv2host: cannot start the run thread (error %lu)\n", GetLastError());
            exitCode = 2;
        } else {
            std::wprintf(options.seconds < 0 ? L"running until Ctrl+C\n" : L"running for %ld s\n", options.seconds);
            std::fflush(stdout);
            HANDLE waits[3] = {g_interrupt, thread, g_stopEvent};
            DWORD count = g_stopEvent != nullptr ? 3 : 2;
            DWORD timeout = options.seconds < 0 ? INFINITE : static_cast<DWORD>(options.seconds) * 1000;
            DWORD woke = WaitForMultipleObjects(count, waits, FALSE, timeout);
            if (woke != WAIT_OBJECT_0 + 1) {
                std::int32_t stopped = table.stop(table.object);
                std::wprintf(L"stop: %d\n", stopped);
                std::fflush(stdout);
                WaitForSingleObject(thread, INFINITE);
            }
            CloseHandle(thread);
            std::wprintf(L"run: %d\n", run.result);
            if (run.result != 0) exitCode = 1;
        }
    } else {
        exitCode = 1;
    }
    table.destroy(table.object);
    std::wprintf(L"destroy: done\n");
    std::fflush(stdout);
    FreeLibrary(module);
    return exitCode;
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
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    int result = Drive(options);
    if (g_stopEvent != nullptr) CloseHandle(g_stopEvent);
    CloseHandle(g_interrupt);
    return result;
}
