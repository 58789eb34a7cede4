#pragma once
// One child process (tests/processlog/PluginLogChild.cpp) that takes the real plug-in DLL through a few
// steps, with every log root of the test's own: private machine and user hives whose values name
// fresh folders ("RootPath" of each hive, the user's "Local AppData" and its low-integrity folder).
// The child's time zone may differ from the test's.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logging/tests/LogTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoaderChild.h"

namespace testing_support {

class PluginLogRun {
public:
    // Where a log may go: "RootPath" of HKEY_LOCAL_MACHINE, "RootPath" of HKEY_CURRENT_USER, the
    // user's "Local AppData" shell folder, the user's low-integrity application data folder.
    enum Root { MachineRootPath, UserRootPath, UserAppData, LowAppData };
    static constexpr Root kRoots[] = {MachineRootPath, UserRootPath, UserAppData, LowAppData};

    // Without `userRootPath` the user hive has no "RootPath", so that its shell folder counts.
    explicit PluginLogRun(bool userRootPath = true);

    // Runs the child with `steps` (blank-separated) and `logFile` as the file it looks at, as the
    // process of a primary `token` when one is given; the result's output is what it printed.
    ChildResult Run(const std::wstring& steps, const std::wstring& logFile, HANDLE token = nullptr);
    ChildResult Run(const std::wstring& steps) { return Run(steps, LogFile()); }
    // The same in a process whose time zone is `tz` (TZ, POSIX form), started through Wine's
    // loader (see tests/support/LoaderChild.h): call only when LoaderChild::Loader finds one.
    ChildResult RunInZone(const std::wstring& steps, const std::wstring& tz);

    const std::wstring& Folder(Root root) const;
    // The plug-in's log file below a root.
    std::wstring LogFile(Root root = MachineRootPath) const;
    // The log file's lines, each with its CR LF.
    std::vector<std::string> Lines(Root root = MachineRootPath) const;
    // The same without time stamp and ids ("<mark>: <tag>: <message>"); empty lines stay empty.
    std::vector<std::string> Bodies(Root root = MachineRootPath) const;

private:
    std::wstring Arguments(const std::wstring& steps, const std::wstring& logFile) const;

    logging_tests::PrivateHives hives;
    logging_tests::TempFolder machineRoot, userRoot, userAppData, lowAppData;
};

// The UTC time of the moment, in 100 ns units since 1601, truncated to whole milliseconds as a
// line's time stamp is.
std::uint64_t UtcNowMs();
// The time stamp at the beginning of a log line ("2020-10-15 09:04:07.118 ...") in the same units;
// false when the line does not begin with one.
bool LineStamp(const std::string& line, std::uint64_t& stamp);

}  // namespace testing_support
