/*
 * Launches a program on two anonymous pipes and keeps it in lockstep with the caller: Run takes
 * one line of output, then for each step performs it, sends a newline and takes the next line.
 * Process owns the parent's pipe ends and the process handles. DecodeLine turns a line into wide
 * characters; a failed start or an unexpected line becomes readable text in the results, so a
 * failing comparison shows the cause.
 */
#pragma once
// Runs the probe executable (qv_namespace_probe.exe, see NamespaceProbe.cpp) as a child
// process and talks to it through its standard input and output.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Text.h"
#include "tests/support/BinFolders.h"

namespace probe {

// The probe as built, next to the test executable.
inline std::wstring BuiltFile(const wchar_t* name) { return testing_support::BinDirectory() + L"\\" + name; }

inline std::wstring Executable() { return BuiltFile(L"qv_namespace_probe.exe"); }

inline std::wstring Module() { return BuiltFile(L"qv_namespace_probe_module.dll"); }

class Process {
public:
    Process(const std::wstring& exe, const std::wstring& arguments = L"") {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE childInput = nullptr;
        HANDLE childOutput = nullptr;
        if (!CreatePipe(&childInput, &input_, &inherit, 0)) return;
        if (!CreatePipe(&output_, &childOutput, &inherit, 0)) {
            CloseHandle(childInput);
            return;
        }
        // CreatePipe made all four ends inheritable. If the child also held the write end of its
        // own input, closing input_ would not give it an end of file.
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        startup.hStdError = childOutput;
        // CreateProcessW may modify the command line, so it needs a writable string; the quotes
        // keep a path with spaces together as the first argument.
        std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        started_ = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process_) != 0;
        startError_ = started_ ? 0 : GetLastError();
        // While the parent held the write end of the output, ReadLine would keep blocking after
        // the child had exited.
        CloseHandle(childInput);
        CloseHandle(childOutput);
    }
    ~Process() {
        // Closing the input before the wait lets a child blocked on a read see the end and exit;
        // the wait gives up after 30 seconds.
        CloseInput();
        if (started_) {
            WaitForSingleObject(process_.hProcess, 30000);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        if (output_ != nullptr) CloseHandle(output_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return started_; }
    DWORD StartError() const { return startError_; }

    // Reading single bytes leaves everything after the newline in the pipe for the next call. A
    // closed pipe ends the line too, so the result may be partial or empty.
    std::string ReadLine() {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(output_, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
            if (c != '\r') line.push_back(c);
        }
        return line;
    }
    void WriteLine() {
        DWORD written = 0;
        WriteFile(input_, "\n", 1, &written, nullptr);
    }
    void CloseInput() {
        if (input_ != nullptr) CloseHandle(input_);
        input_ = nullptr;
    }

private:
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
    DWORD startError_ = 0;
};

// Decodes a probe line "ns: 0061 0062" into its units.
inline std::wstring DecodeLine(const std::string& line) {
    if (line.compare(0, 3, "ns:") != 0) return L"<probe said: " + qv::base::Utf8ToUtf16(line) + L">";
    std::wstring units;
    // Each unit takes five characters, a space and four hex digits: in "ns: 0061 0062" (13
    // characters) at is 3, then 8, giving "ab". A bare "ns:" gives an empty string.
    for (std::size_t at = 3; at + 5 <= line.size(); at += 5)
        units.push_back(static_cast<wchar_t>(std::stoul(line.substr(at + 1, 4), nullptr, 16)));
    return units;
}

// Runs the probe at exe; between calls of GetInstallationNamespace inside the one process each
// step of between runs. The result has one namespace per call.
inline std::vector<std::wstring> Run(const std::wstring& exe, const std::wstring& arguments = L"",
                                     const std::vector<std::function<void()>>& between = {}) {
    Process process(exe, arguments);
    if (!process.Started()) return {L"<probe did not start: " + std::to_wstring(process.StartError()) + L">"};
    std::vector<std::wstring> results{DecodeLine(process.ReadLine())};
    for (const auto& step : between) {
        step();
        process.WriteLine();
        results.push_back(DecodeLine(process.ReadLine()));
    }
    return results;
}

}  // namespace probe
