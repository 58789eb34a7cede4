#include "tests/support/LoaderChild.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "tests/support/TestFiles.h"
#include "tests/support/UniqueName.h"

namespace testing_support {
namespace {

constexpr DWORD kGateMs = 60000;
constexpr wchar_t kGate[] = L"--gate";
constexpr wchar_t kEnv[] = L"Z:\\usr\\bin\\env";

std::wstring Variable(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

}  // namespace

LoaderChild::LoaderChild()
    : folder(L"qv-loader-child"), readyName(UniqueName(L"Local\\qv-loader-child-ready")),
      goName(UniqueName(L"Local\\qv-loader-child-go")), report(folder.Path() + L"\\report.txt"),
      ready(CreateSemaphoreW(nullptr, 0, 1, readyName.c_str())),
      go(CreateEventW(nullptr, TRUE, FALSE, goName.c_str())) {}

std::wstring LoaderChild::Loader(std::string* why) {
    // Wine names its loader to every process it starts, as a unix path. The loader finds its own
    // folder from the name it is started by, so it is started by that unix path through the unix
    // program env, reached below the drive Z:, which stands for the unix root in every prefix.
    const std::wstring loader = Variable(L"WINELOADER");
    if (loader.empty() || loader[0] != L'/') {
        if (why) *why = "no Wine loader is named in WINELOADER: the time zone of a process is not its own to choose";
        return {};
    }
    if (GetFileAttributesW(kEnv) == INVALID_FILE_ATTRIBUTES) {
        if (why) *why = "the unix program env is not reachable below the drive Z:";
        return {};
    }
    return loader;
}

ChildResult LoaderChild::Run(const std::wstring& program, const std::wstring& arguments,
                             const std::vector<std::wstring>& changes, DWORD timeoutMs) {
    ChildResult result;
    const std::wstring loader = Loader(nullptr);
    std::wstring environment = ChangedEnvironment(changes);
    if (loader.empty() || environment.empty() || !folder.Created() || !ready || !go) return result;
    std::wstring line = std::wstring(kEnv) + L" \"" + loader + L"\" \"" + program + L"\" " + kGate + L" " + readyName +
                        L" " + goName + L" \"" + report + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, &environment[0],
                        nullptr, &startup, &info)) {
        result.output = "cannot start Wine's loader: " + std::to_string(GetLastError());
        return result;
    }
    // For a unix program the handles are null; the program's own process is met at the gate.
    qv::base::UniqueHandle loaderProcess(info.hProcess), loaderThread(info.hThread);
    if (WaitForSingleObject(ready.Get(), kGateMs) != WAIT_OBJECT_0) {
        result.output = "the child never came to the gate";
        return result;
    }
    result.processId = static_cast<DWORD>(std::strtoul(ReadWholeFile(report).c_str(), nullptr, 10));
    qv::base::UniqueHandle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, result.processId));
    SetEvent(go.Get());
    if (!process) {
        result.output = "cannot open the child's process " + std::to_string(result.processId) + ": " +
                        std::to_string(GetLastError());
        return result;
    }
    result.exitCode = WaitForExitCode(process.Get(), timeoutMs);
    const std::string written = ReadWholeFile(report);
    const std::size_t firstLine = written.find('\n');
    result.output = firstLine == std::string::npos ? std::string() : written.substr(firstLine + 1);
    return result;
}

bool LoaderChild::MeetGate(int argc, wchar_t** argv, int& first) {
    if (first >= argc || std::wcscmp(argv[first], kGate) != 0) return true;
    if (first + 3 >= argc) return false;
    const wchar_t* readyName = argv[first + 1];
    const wchar_t* goName = argv[first + 2];
    const wchar_t* report = argv[first + 3];
    first += 4;
    // The process id first, on a line of its own; the child's output follows it.
    if (!WriteWholeFile(report, std::to_string(GetCurrentProcessId()) + "\n")) return false;
    qv::base::UniqueHandle ready(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, readyName));
    qv::base::UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, goName));
    if (!ready || !go || !ReleaseSemaphore(ready.Get(), 1, nullptr) ||
        WaitForSingleObject(go.Get(), kGateMs) != WAIT_OBJECT_0) {
        return false;
    }
    return _wfreopen(report, L"ab", stdout) != nullptr && _wfreopen(report, L"ab", stderr) != nullptr;
}

}  // namespace testing_support
