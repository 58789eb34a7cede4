#include "tests/support/ChildProcess.h"

namespace testing_support {

int WaitForExitCode(HANDLE process, DWORD timeoutMs) {
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process, &code);
    } else {
        TerminateProcess(process, 99);
    }
    return static_cast<int>(code);
}

int RunProcess(const std::wstring& commandLine, DWORD timeoutMs, DWORD* processId) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return -1;
    if (processId != nullptr) *processId = info.dwProcessId;
    const int code = WaitForExitCode(info.hProcess, timeoutMs);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

}  // namespace testing_support
