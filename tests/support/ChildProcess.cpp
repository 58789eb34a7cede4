/*
 * Starts child processes and waits for them within a time limit. StartChild is the common step:
 * RunProcess and RunCapturing build on it and then hand the process to WaitForExitCode, which ends
 * a child that outlives its time. RunCapturing adds a pipe, which a second thread drains while the
 * calling thread waits. ChangedEnvironment stands apart: it only builds an environment block and
 * starts nothing.
 */
#include "tests/support/ChildProcess.h"

#include <cwchar>
#include <string>
#include <thread>

namespace testing_support {
namespace {

// The name part of "NAME=value"; entries that begin with "=" (the drives' current folders) are
// named by what follows up to the next "=".
std::wstring NameOf(const std::wstring& entry) {
    // The search starts at 1 to pass over a leading "=": "=C:=C:\work" gives "=C:" and "PATH=x"
    // gives "PATH". Without a later "=" the whole entry is the name.
    const std::size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals);
}

// Windows ignores case in environment names, so "Path" and "PATH" must match here.
bool SameName(const std::wstring& left, const std::wstring& right) {
    return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

StartedChild StartChild(const std::wstring& commandLine, const ChildStart& how) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (how.output != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        // The flag above replaces all three standard handles, so input has to be named even though
        // only output is redirected.
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = how.output;
        startup.hStdError = how.errors != nullptr ? how.errors : how.output;
    }
    const BOOL inherit = how.output != nullptr ? TRUE : FALSE;
    const wchar_t* folder = how.folder.empty() ? nullptr : how.folder.c_str();
    // CreateProcessW may write into the command line it is given, so it gets a modifiable copy.
    std::wstring line = commandLine;
    PROCESS_INFORMATION info{};
    const BOOL started = how.token != nullptr ? CreateProcessAsUserW(how.token, nullptr, &line[0], nullptr, nullptr,
                                                                     inherit, 0, nullptr, folder, &startup, &info)
                                              : CreateProcessW(nullptr, &line[0], nullptr, nullptr, inherit, 0, nullptr,
                                                               folder, &startup, &info);
    StartedChild child;
    if (!started) {
        child.error = GetLastError();
        return child;
    }
    CloseHandle(info.hThread);
    child.process.Reset(info.hProcess);
    child.processId = info.dwProcessId;
    return child;
}

qv::base::UniqueFileHandle ChildOutputFile(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return qv::base::UniqueFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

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
    const StartedChild child = StartChild(commandLine);
    if (!child.process) return -1;
    if (processId != nullptr) *processId = child.processId;
    return WaitForExitCode(child.process.Get(), timeoutMs);
}

std::wstring ChangedEnvironment(const std::vector<std::wstring>& changes) {
    qv::base::UniqueEnvironmentStrings current(GetEnvironmentStringsW());
    if (!current) return {};
    std::wstring block;
    // The entries lie end to end, each closed by a null; an empty entry ends the block.
    for (const wchar_t* entry = current.Get(); *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        bool changed = false;
        for (const std::wstring& change : changes) changed = changed || SameName(NameOf(text), NameOf(change));
        // Entries named in the changes are left out here and set below, so an old value cannot
        // stand beside the new one.
        if (!changed) block.append(text).push_back(L'\0');
    }
    for (const std::wstring& change : changes) {
        // "A=1" has 3 characters, more than the name and its "=" (2), and is appended; "A=" has
        // just 2, so its name stays removed.
        if (change.size() > NameOf(change).size() + 1) block.append(change).push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

ChildResult RunCapturing(const std::wstring& commandLine, DWORD timeoutMs, HANDLE token, const std::wstring& folder) {
    ChildResult result;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    qv::base::UniqueHandle readEnd, writeEnd;
    // Both ends are created inheritable, then the read end is taken back, so the child inherits
    // just the write end of this pipe.
    if (!CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inheritable, 0) ||
        !SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0)) {
        return result;
    }
    ChildStart how;
    how.output = writeEnd.Get();
    how.token = token;
    how.folder = folder;
    const StartedChild child = StartChild(commandLine, how);
    if (!child.process) {
        result.output = "cannot start the child: " + std::to_string(child.error);
        return result;
    }
    result.processId = child.processId;
    writeEnd.Reset();  // the child's copy is the only writer now: reading ends when it ends
    // Read while it runs, so that a child writing more than the pipe holds is never stuck.
    std::thread reader([&] {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
            result.output.append(buffer, read);
        }
    });
    // A child that had to be ended closes its end too.
    result.exitCode = WaitForExitCode(child.process.Get(), timeoutMs);
    // The reader appends to result.output by reference, so it must have finished before the result
    // is returned.
    reader.join();
    return result;
}

}  // namespace testing_support
