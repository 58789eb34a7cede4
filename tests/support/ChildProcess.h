#pragma once
// Child processes that a test runs to their end.
#include <windows.h>

#include <string>
#include <vector>

#include "base/UniqueAny.h"

namespace testing_support {

// How a child starts. Without `output` it inherits no handle and has this process's standard
// handles; with it, its standard output goes there and its standard error to `errors` (or to
// `output` too), both inheritable handles, and it inherits this process's inheritable handles.
struct ChildStart {
    HANDLE output = nullptr;
    HANDLE errors = nullptr;
    HANDLE token = nullptr;  // a primary token: the child is that token's process
    std::wstring folder;     // its current folder; empty: this process's
};

// A started child: its process (the thread's handle is closed at once) and its id. Without a
// process it could not be started, and `error` is the reason.
struct StartedChild {
    qv::base::UniqueHandle process;
    DWORD processId = 0;
    DWORD error = 0;
};

StartedChild StartChild(const std::wstring& commandLine, const ChildStart& how = ChildStart());

// The file at `path`, created afresh, for a child's standard output or error: inheritable, and
// open to others while the child writes. Invalid when it cannot be created.
qv::base::UniqueFileHandle ChildOutputFile(const std::wstring& path);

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
// with a primary `token`, as that token's process (CreateProcessAsUserW); in `folder` when one is
// named.
ChildResult RunCapturing(const std::wstring& commandLine, DWORD timeoutMs, HANDLE token = nullptr,
                         const std::wstring& folder = std::wstring());

// This process's environment changed by `changes`, as the block that CreateProcessW takes with
// CREATE_UNICODE_ENVIRONMENT: each "NAME=value" sets the name, each "NAME=" removes it. Empty when
// the environment cannot be read.
std::wstring ChangedEnvironment(const std::vector<std::wstring>& changes);

}  // namespace testing_support
