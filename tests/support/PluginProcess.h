#pragma once
// Runs the real plug-in in the stand-in host as a separate process and reads what it left
// behind: the stand-ins' state folder and the plug-in's lines in its log file.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/UniqueAny.h"
#include "tests/support/BinFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StandinState.h"
#include "tests/support/Waiting.h"

namespace testing_support {

// kpapictl.exe with the given arguments; its exit code.
int Kpapictl(const std::wstring& arguments);

// The host running the plug-in (or another DLL of the same contract) until Stop() (a named stop
// event) or its own time limit. The process handle is held until the object goes, also after the
// host has ended: its process id, which the plug-in's log lines carry, is not given to another
// process before the test has read them.
class HostProcess {
public:
    explicit HostProcess(const std::wstring& hostExe = BinDirectory() + L"\\kiv2host.exe",
                         const std::wstring& plugin = BinDirectory() + L"\\kiv2_dns32.dll");
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Starts the host with the plug-in; `options` go before the plug-in's path.
    // With an `output` file the host's standard output and error go there.
    bool Start(const std::wstring& options = std::wstring(), const std::wstring& output = std::wstring());
    // Sets the stop event; a host that runs several cycles resets it after each one.
    void RequestStop();
    // Sets the stop event and waits for the host; its exit code, or -1.
    int Stop(DWORD timeoutMs = kWaitBoundMs);
    // Waits for the host to end by itself; its exit code, or -1 (then it has been ended). Once the
    // host has ended, every further call answers the same.
    int Wait(DWORD timeoutMs = kWaitBoundMs);
    DWORD ProcessId() const { return processId; }

private:
    std::wstring hostExe;
    std::wstring plugin;
    std::wstring eventName;
    qv::base::UniqueHandle stopEvent;
    qv::base::UniqueHandle process;
    DWORD processId = 0;
    bool ended = false;
    int exitCode = -1;
};

// The plug-in's log lines of the last run of a process id ("<mark>: <tag>: <message>", without
// CR LF), in order, from its last "LOGGING STARTED" marker on.
std::vector<std::string> PluginLogLines(DWORD processId, bool lastRunOnly = true);

}  // namespace testing_support
