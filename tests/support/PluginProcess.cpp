/*
 * Starts the host as a child process, ends it through a named event and picks its lines out of the
 * plug-in's log files. The constructor makes the event, Start passes its name on the command line,
 * and Stop signals it and then goes through Wait, which keeps the exit code for later calls.
 * PluginLogLines needs only the process id, so it can run after the host has ended.
 */
#include "tests/support/PluginProcess.h"

#include <shlobj.h>

#include <sstream>

#include "tests/support/TestFiles.h"
#include "tests/support/UniqueName.h"

namespace testing_support {
int Kpapictl(const std::wstring& arguments) {
    return RunProcess(L"\"" + StandinDirectory() + L"\\kpapictl.exe\" " + arguments, kWaitBoundMs);
}

HostProcess::HostProcess(const std::wstring& hostExe, const std::wstring& plugin) : hostExe(hostExe), plugin(plugin) {
    eventName = UniqueName(L"Local\\qv-plugin-stop");
    // Manual reset, initially unset: once signalled it stays so until reset, so a stop requested
    // before the host waits is not lost.
    stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
}

HostProcess::~HostProcess() {
    if (process && !ended) Stop();
}

bool HostProcess::Start(const std::wstring& options, const std::wstring& output) {
    if (!stopEvent) return false;
    qv::base::UniqueFileHandle outputFile;
    ChildStart how;
    if (!output.empty()) {
        outputFile = ChildOutputFile(output);
        if (!outputFile) return false;
        // Only the raw handle is passed on, so outputFile must stay open until StartChild has
        // returned.
        how.output = outputFile.Get();
    }
    StartedChild child = StartChild(L"\"" + hostExe + L"\" --seconds 120 --stop-event " + eventName + L" " + options +
                                        L" \"" + plugin + L"\"",
                                    how);
    if (!child.process) return false;
    process = std::move(child.process);
    processId = child.processId;
    ended = false;
    return true;
}

void HostProcess::RequestStop() { SetEvent(stopEvent.Get()); }

int HostProcess::Stop(DWORD timeoutMs) {
    RequestStop();
    return Wait(timeoutMs);
}

int HostProcess::Wait(DWORD timeoutMs) {
    if (!process) return -1;
    if (!ended) {
        exitCode = WaitForExitCode(process.Get(), timeoutMs);
        ended = true;
    }
    return exitCode;
}

std::vector<std::string> PluginLogLines(DWORD processId, bool lastRunOnly) {
    wchar_t data[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, data))) return {};
    std::wstring folder = std::wstring(data) + L"\\Quorvex\\Log\\KIV\\";
    char ids[16];
    // At least four hex digits: id 255 gives "[00ff.". The bracket and the dot keep it from
    // matching part of a longer id.
    std::snprintf(ids, sizeof ids, "[%04lx.", static_cast<unsigned long>(processId));
    std::vector<std::string> lines;
    for (const wchar_t* name : {L"dns.2.log", L"dns.1.log", L"dns.log"}) {
        std::istringstream text(ReadWholeFile(folder + name));
        std::string line;
        while (std::getline(text, line)) {
            std::size_t at = line.find(ids);
            if (at == std::string::npos) continue;
            std::size_t end = line.find("] ", at);
            if (end == std::string::npos) continue;
            std::string rest = line.substr(end + 2);
            // getline takes off only the LF.
            if (!rest.empty() && rest.back() == '\r') rest.pop_back();
            // Process ids are reused: the lines of this run begin at its process's last started log.
            if (lastRunOnly && rest.find("***  LOGGING STARTED  ***") != std::string::npos) lines.clear();
            lines.push_back(rest);
        }
    }
    return lines;
}

}  // namespace testing_support
