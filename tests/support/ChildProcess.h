#pragma once
// Child processes that a test runs to their end.
#include <windows.h>

#include <string>

namespace testing_support {

// Waits up to `timeoutMs` for `process` to end and returns its exit code; a process still running
// then is ended with code 99 and -1 is returned. The handle stays open.
int WaitForExitCode(HANDLE process, DWORD timeoutMs);

// Runs a command line to its end (at most `timeoutMs`) and returns its exit code, or -1.
int RunProcess(const std::wstring& commandLine, DWORD timeoutMs, DWORD* processId = nullptr);

}  // namespace testing_support
