// kiv2faulthost: a host of the tests' own that runs the real plug-in once with chosen imports
// failing, in a registry, log root and stand-in state of the run's own, and prints what happened
// as one JSON line (see HostLifecycle.h).
//
//   kiv2faulthost --root DIR --state DIR --hive KEY [--fault FAULT]... [--level N]
//                 [--plugin DLL] [--standins DIR]
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "base/ModuleFilePath.h"
#include "base/Text.h"
#include "tests/faults/FaultOption.h"
#include "tests/faults/HostLifecycle.h"
#include "tests/faults/RunRegistry.h"

namespace {

using fault_sweeps::FaultOption;
using fault_sweeps::HostLifecycle;
using fault_sweeps::RunRegistry;

// root, state and hive must be given; plugin and standins may stay empty during parsing and get
// their defaults at its end.
struct Options {
    std::wstring plugin;
    std::wstring standins;
    std::wstring root;
    std::wstring state;
    std::wstring hive;
    DWORD level = 5;
    std::vector<FaultOption> faults;
};

void Usage() {
    std::fwprintf(stderr,
                  L"usage: kiv2faulthost --root DIR --state DIR --hive KEY [--fault FAULT]... [--level N]\n"
                  L"                     [--plugin DLL] [--standins DIR]\n"
                  L"  runs the plug-in (default: kiv2_dns32.dll beside this program) once: create, initialize,\n"
                  L"  run, notifications, a core message, stop, destroy, FreeLibrary, with the stand-ins of\n"
                  L"  DIR (default: the standins folder beside it) and its log below the root DIR, its\n"
                  L"  stand-in state in the existing folder DIR, HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER\n"
                  L"  below the new key HKCU\\KEY and LogLevel N (1 to 6, default 5); prints one JSON line.\n"
                  L"  FAULT: DLL!FUNCTION=[PHASE:]FIRST[-LAST|+][/ERROR], e.g. KERNEL32.dll!WriteFile=notify:1+/112;\n"
                  L"  phases: create initialize startup notify message stop destroy unload\n");
}

// Returns false so that a caller can report and fail in one statement. Text from the command line
// belongs in the text argument, shown through %ls, and not in format, where a percent sign would
// be read as a conversion.
bool Problem(const wchar_t* format, const std::wstring& text = std::wstring()) {
    std::fwprintf(stderr, L"kiv2faulthost: ");
    std::fwprintf(stderr, format, text.c_str());
    std::fwprintf(stderr, L"\n");
    return false;
}

// Cuts at the last slash of either kind: C:\a\b.dll gives C:\a, and a bare file name gives the
// current folder.
std::wstring Folder(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring ProgramFolder() {
    const std::wstring path = qv::base::ModuleFilePath(nullptr);
    return path.empty() ? std::wstring(L".") : Folder(path);
}

// Paths are made absolute because several end up in registry values and environment variables,
// where a relative one would depend on the reader's current folder. full is written only on
// success.
bool FullPath(const std::wstring& given, std::wstring& full) {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(given.c_str(), MAX_PATH * 4, buffer, nullptr);
    // When the buffer is too small the function returns the size it needs, so a length at or above
    // the buffer's size means that nothing usable was written.
    if (given.empty() || length == 0 || length >= MAX_PATH * 4) return false;
    full = buffer;
    return true;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The failure value has all its bits set and would pass the folder test, so it is ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Returns false without a message for a call for help and with one for an error; the caller prints
// the usage in both cases. A repeated option replaces the earlier value, except --fault, which
// adds to the list.
bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--help" || option == L"-h") return false;
        // Each option from here on takes a value, so a last word standing alone fails whether or
        // not it is known.
        if (i + 1 >= argc) return Problem(L"unknown or incomplete option \"%ls\"", option);
        const std::wstring value = argv[++i];
        if (option == L"--plugin") {
            if (!FullPath(value, options.plugin)) return Problem(L"bad plug-in path \"%ls\"", value);
        } else if (option == L"--standins") {
            if (!FullPath(value, options.standins)) return Problem(L"bad stand-in folder \"%ls\"", value);
        } else if (option == L"--root") {
            if (!FullPath(value, options.root)) return Problem(L"bad log root \"%ls\"", value);
        } else if (option == L"--state") {
            if (!FullPath(value, options.state) || !IsFolder(options.state))
                return Problem(L"--state needs an existing folder, got \"%ls\"", value);
        } else if (option == L"--hive") {
            // The key is appended to a path that ends in a backslash, so a leading or doubled
            // backslash would leave an empty part in it.
            if (value.empty() || value.front() == L'\\' || value.find(L"\\\\") != std::wstring::npos)
                return Problem(L"--hive needs a key path below HKEY_CURRENT_USER, got \"%ls\"", value);
            options.hive = value;
        } else if (option == L"--level") {
            wchar_t* end = nullptr;
            // wcstoul reports an overflow through errno but never clears it. The end pointer
            // catches an empty value and trailing text such as 3x, and -1 wraps to a huge number
            // that fails the range check.
            errno = 0;
            const unsigned long level = std::wcstoul(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != L'\0' || errno != 0 || level < 1 || level > 6)
                return Problem(L"--level needs a number from 1 to 6, got \"%ls\"", value);
            options.level = level;
        } else if (option == L"--fault") {
            FaultOption fault;
            std::string problem;
            if (!FaultOption::Parse(qv::base::Utf16ToUtf8(value), fault, problem))
                return Problem(L"%ls", qv::base::Utf8ToUtf16Replacing(problem));
            options.faults.push_back(fault);
        } else {
            return Problem(L"unknown option \"%ls\"", option);
        }
    }
    if (options.root.empty() || options.state.empty() || options.hive.empty())
        return Problem(L"--root, --state and --hive are needed");
    // Defaults are filled in after the loop, so the order of the options does not matter.
    if (options.plugin.empty()) options.plugin = ProgramFolder() + L"\\kiv2_dns32.dll";
    if (options.standins.empty()) options.standins = ProgramFolder() + L"\\standins";
    return true;
}

// The run's own configuration: the log below the root (an elevated process's, and, should the
// plug-in take itself for not elevated, a user's below root\user) at the given level, every
// fallback of the log's root (the shell folders, the environment) below the root too, and the
// stand-ins where the plug-in's default preparation looks for its libraries.
bool Configure(RunRegistry& registry, const Options& options) {
    const std::wstring logging = L"SOFTWARE\\Quorvex\\ZRB\\Logging";
    const std::wstring libraries = L"SOFTWARE\\Quorvex\\ZRB\\Delay loading\\1400";
    const std::wstring shellFolders = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    const std::wstring& root = options.root;
    // Roots are taken as existing: each is made here, below the run's own.
    for (const wchar_t* folder : {L"", L"\\user", L"\\shell-machine", L"\\shell-user", L"\\shell-low",
                                  L"\\environment-machine", L"\\environment-user"}) {
        // The empty name makes the root itself and has to come first, because CreateDirectoryW
        // makes one level only. For the same reason the root's parent must exist already. A root
        // left by an earlier run is accepted.
        if (!CreateDirectoryW((root + folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    // The chain stops at the first step that fails, and Override stands last so that it is reached
    // only once every value has been written.
    return registry.Ready() && registry.SetMachineString(logging, L"RootPath", root) &&
           registry.SetMachineDword(logging + L"\\KIV\\dns", L"LogLevel", options.level) &&
           registry.SetUserString(logging, L"RootPath", root + L"\\user") &&
           registry.SetMachineString(shellFolders, L"Common AppData", root + L"\\shell-machine") &&
           registry.SetUserString(shellFolders, L"Local AppData", root + L"\\shell-user") &&
           registry.SetUserString(shellFolders, L"{A520A1A4-1780-4FF6-BD18-167343C5AF16}", root + L"\\shell-low") &&
           SetEnvironmentVariableW(L"ProgramData", (root + L"\\environment-machine").c_str()) &&
           SetEnvironmentVariableW(L"LOCALAPPDATA", (root + L"\\environment-user").c_str()) &&
           registry.SetMachineString(libraries, L"kiv2_api32.dll", options.standins + L"\\kiv2_api32.dll") &&
           registry.SetMachineString(libraries, L"kpapi32.dll", options.standins + L"\\kpapi32.dll") &&
           registry.Override();
}

}  // namespace

// Bad options, and a fault that Load finds no wrapper for, end with kBadArguments, other trouble
// before the run with kSetupFailed. After a run the JSON line carries the outcome and the exit
// code is 0, unless the plug-in hung.
int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return HostLifecycle::kBadArguments;
    }
    // Set before Load, so that code loaded into this process later finds the variable in its
    // environment.
    if (!SetEnvironmentVariableW(L"KIV_STANDIN_STATE", options.state.c_str())) {
        Problem(L"cannot name the stand-in state folder");
        return HostLifecycle::kSetupFailed;
    }
    // Lives outside the block below, because its report is read after the registry object is gone.
    HostLifecycle lifecycle(options.plugin, options.state, options.faults);
    bool hung = false;
    {
        // The block ends this object's life before the report is printed. TerminateProcess runs no
        // destructors, so after a hang its cleanup would otherwise be skipped.
        RunRegistry registry(L"Software\\QvFaultSweeps\\" + options.hive);
        if (!Configure(registry, options)) {
            Problem(L"cannot make the run's registry below HKEY_CURRENT_USER\\Software\\QvFaultSweeps\\%ls",
                    options.hive);
            return HostLifecycle::kSetupFailed;
        }
        std::string problem;
        if (!lifecycle.Load(problem)) {
            // Only the start of the message tells a bad fault from a failed load, so a change to
            // that wording in Load also changes the exit code.
            const bool badFault = problem.rfind("no wrapper", 0) == 0;
            Problem(L"%ls", qv::base::Utf8ToUtf16Replacing(problem));
            return badFault ? HostLifecycle::kBadArguments : HostLifecycle::kSetupFailed;
        }
        lifecycle.Run();
        hung = lifecycle.Hung();
    }
    std::printf("%s\n", lifecycle.Report().dump().c_str());
    // TerminateProcess does not flush the C library's buffers, so without this the line could be
    // lost when stdout is a pipe or a file.
    std::fflush(stdout);
    // A hung plug-in may hold locks that the end of the process would wait for.
    if (hung) TerminateProcess(GetCurrentProcess(), HostLifecycle::kHang);
    return 0;
}
