#include "tests/support/ChildProcess.h"

#include <cwchar>
#include <string>
#include <thread>

#include "base/UniqueAny.h"

namespace testing_support {
namespace {

// The name part of "NAME=value"; entries that begin with "=" (the drives' current folders) are
// named by what follows up to the next "=".
std::wstring NameOf(const std::wstring& entry) {
    const std::size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals);
}

bool SameName(const std::wstring& left, const std::wstring& right) {
    return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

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

std::wstring ChangedEnvironment(const std::vector<std::wstring>& changes) {
    qv::base::UniqueEnvironmentStrings current(GetEnvironmentStringsW());
    if (!current) return {};
    std::wstring block;
    for (const wchar_t* entry = current.Get(); *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        bool changed = false;
        for (const std::wstring& change : changes) changed = changed || SameName(NameOf(text), NameOf(change));
        if (!changed) block.append(text).push_back(L'\0');
    }
    for (const std::wstring& change : changes) {
        if (change.size() > NameOf(change).size() + 1) block.append(change).push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

ChildResult RunCapturing(const std::wstring& commandLine, DWORD timeoutMs, HANDLE token) {
    ChildResult result;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    qv::base::UniqueHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inheritable, 0) ||
        !SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0)) {
        return result;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
    PROCESS_INFORMATION info{};
    std::wstring line = commandLine;
    const BOOL started = token != nullptr ? CreateProcessAsUserW(token, nullptr, &line[0], nullptr, nullptr, TRUE, 0,
                                                                 nullptr, nullptr, &startup, &info)
                                          : CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                                           nullptr, &startup, &info);
    if (!started) {
        result.output = "cannot start the child: " + std::to_string(GetLastError());
        return result;
    }
    qv::base::UniqueHandle process(info.hProcess);
    qv::base::UniqueHandle thread(info.hThread);
    result.processId = info.dwProcessId;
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
    result.exitCode = WaitForExitCode(process.Get(), timeoutMs);
    reader.join();
    return result;
}

}  // namespace testing_support
