#pragma once
// Child processes that a test runs to their end.
#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// Waits up to `timeoutMs` for `process` to end and returns its exit code; a process still running
// then is ended with code 99 and -1 is returned. The handle stays open.
int WaitForExitCode(HANDLE process, DWORD timeoutMs);

// Runs a command line to its end (at most `timeoutMs`) and returns its exit code, or -1.
int RunProcess(const std::wstring& commandLine, DWORD timeoutMs, DWORD* processId = nullptr);

// What a child run to its end left behind.
struct ChildResult {
    int exitCode = -1;  // -1: it could not be started, or it had to be ended
    DWORD processId = 0;
    std::string output;  // its standard output and error, as written
};

// Runs a command line to its end (at most `timeoutMs`) with its standard output and error captured;
// with a primary `token`, as that token's process (CreateProcessAsUserW).
ChildResult RunCapturing(const std::wstring& commandLine, DWORD timeoutMs, HANDLE token = nullptr);

// This process's environment changed by `changes`, as the block that CreateProcessW takes with
// CREATE_UNICODE_ENVIRONMENT: each "NAME=value" sets the name, each "NAME=" removes it. Empty when
// the environment cannot be read.
std::wstring ChangedEnvironment(const std::vector<std::wstring>& changes);

}  // namespace testing_support
