/*
 * Builds a child's surroundings, starts it and reads back the log it left. The constructor points
 * the private hives at this object's own folders, and the run methods hand those hive keys to the
 * child on its command line. The log readers use the same root-to-path mapping as the runs, so a
 * test must read the root its child logged to.
 */
#include "tests/processlog/PluginLogRun.h"

#include <cstdio>

#include "tests/support/BinFolders.h"

namespace testing_support {
namespace {

// Longer than the 30000 ms that the child's stall step waits, so that step can report its own
// failure first.
constexpr DWORD kChildMs = 60000;
constexpr std::uint64_t kUnitsPerMs = 10000;

std::uint64_t Units(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::wstring ChildProgram() { return BinDirectory() + L"\\plugin_log_child.exe"; }

}  // namespace

PluginLogRun::PluginLogRun(bool userRootPath) {
    hives.SetMachineRoot(machineRoot.Path());
    if (userRootPath) hives.SetUserString(logging_tests::kLoggingKey, L"RootPath", userRoot.Path());
    hives.SetUserString(logging_tests::kShellFoldersKey, L"Local AppData", userAppData.Path());
    hives.SetUserString(logging_tests::kShellFoldersKey, logging_tests::kLowAppDataValue, lowAppData.Path());
}

std::wstring PluginLogRun::Arguments(const std::wstring& steps, const std::wstring& logFile) const {
    // The paths are quoted so that blanks in them survive; the steps are not, so each becomes an
    // argument of its own.
    return L"\"" + hives.MachineKeyPath() + L"\" \"" + hives.UserKeyPath() + L"\" \"" + logFile + L"\" " + steps;
}

ChildResult PluginLogRun::Run(const std::wstring& steps, const std::wstring& logFile, HANDLE token) {
    return RunCapturing(L"\"" + ChildProgram() + L"\" " + Arguments(steps, logFile), kChildMs, token);
}

ChildResult PluginLogRun::RunInZone(const std::wstring& steps, const std::wstring& tz) {
    LoaderChild child;
    return child.Run(ChildProgram(), Arguments(steps, LogFile()), {L"TZ=" + tz}, kChildMs);
}

const std::wstring& PluginLogRun::Folder(Root root) const {
    switch (root) {
        case MachineRootPath: return machineRoot.Path();
        case UserRootPath: return userRoot.Path();
        case UserAppData: return userAppData.Path();
        case LowAppData: break;
    }
    return lowAppData.Path();
}

std::wstring PluginLogRun::LogFile(Root root) const { return Folder(root) + L"\\Quorvex\\Log\\KIV\\dns.log"; }

std::vector<std::string> PluginLogRun::Lines(Root root) const {
    return logging_tests::SplitLines(logging_tests::ReadWholeFile(LogFile(root)));
}

std::vector<std::string> PluginLogRun::Bodies(Root root) const {
    return logging_tests::LineBodies(logging_tests::ReadWholeFile(LogFile(root)));
}

std::uint64_t UtcNowMs() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Integer division drops the part below a millisecond: 12345678 becomes 12340000. Otherwise a
    // moment taken just before a line could exceed that line's stamp.
    return Units(now) / kUnitsPerMs * kUnitsPerMs;
}

bool LineStamp(const std::string& line, std::uint64_t& stamp) {
    SYSTEMTIME time{};
    int year, month, day, hour, minute, second, millisecond, length = 0;
    // %n is not counted in the result, hence 7. The length must be 24, 23 for the stamp and one
    // blank, which rejects shortened fields such as "2020-1-5".
    if (std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d %n", &year, &month, &day, &hour, &minute, &second,
                    &millisecond, &length) != 7 ||
        length != 24) {
        return false;
    }
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    time.wMilliseconds = static_cast<WORD>(millisecond);
    FILETIME units;
    // Refuses impossible dates such as month 13, leaving `stamp` untouched. No zone is applied:
    // local time in, local time out.
    if (!SystemTimeToFileTime(&time, &units)) return false;
    stamp = Units(units);
    return true;
}

}  // namespace testing_support
