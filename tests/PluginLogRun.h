#pragma once
// One child process (tests/PluginLogChild.cpp) that takes the real plug-in DLL through a few
// steps, with its log below a root of the test's own: a private machine hive whose "RootPath"
// names a fresh folder. The child's environment may differ from the test's (its time zone).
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
    PluginLogRun();

    // Runs the child with `steps` (blank-separated); the result's output is what it printed.
    ChildResult Run(const std::wstring& steps);
    // The same in a process whose time zone is `tz` (TZ, POSIX form), started through Wine's
    // loader (see tests/support/LoaderChild.h): call only when LoaderChild::Loader finds one.
    ChildResult RunInZone(const std::wstring& steps, const std::wstring& tz);

    // The plug-in's log file below this run's root.
    std::wstring LogFile() const;
    // The log file's lines, each with its CR LF.
    std::vector<std::string> Lines() const;
    // The same without time stamp and ids ("<mark>: <tag>: <message>"); empty lines stay empty.
    std::vector<std::string> Bodies() const;

private:
    std::wstring Arguments(const std::wstring& steps) const;

    logging_tests::PrivateHives hives;
    logging_tests::TempFolder root;
};

// The UTC time of the moment, in 100 ns units since 1601, truncated to whole milliseconds as a
// line's time stamp is.
std::uint64_t UtcNowMs();
// The time stamp at the beginning of a log line ("2020-10-15 09:04:07.118 ...") in the same units;
// false when the line does not begin with one.
bool LineStamp(const std::string& line, std::uint64_t& stamp);

}  // namespace testing_support
