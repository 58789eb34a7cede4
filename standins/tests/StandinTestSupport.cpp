#include "standins/tests/StandinTestSupport.h"

#include <thread>

#include "base/Text.h"
#include "standins/common/StandinFiles.h"
#include "tests/support/TestFiles.h"

namespace standin_test {

std::wstring standinDirectory() {
    HMODULE module = GetModuleHandleW(L"kpapi32.dll");
    if (module == nullptr) module = LoadLibraryW(L"kpapi32.dll");
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L"\\/"));
}

void StateDirectoryTest::SetUp() {
    stateFolder = std::make_unique<testing_support::StandinState>(L"kiv-standin-test");
    ASSERT_TRUE(stateFolder->Ready());
}

void StateDirectoryTest::TearDown() { stateFolder.reset(); }

std::string StateDirectoryTest::readText(const wchar_t* name) const {
    return testing_support::ReadWholeFile(file(name));
}

void StateDirectoryTest::writeControl(const nlohmann::json& control) const {
    ASSERT_TRUE(stateFolder->WriteControl(control));
}

namespace {

// Quoting that CommandLineToArgvW undoes.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"')
            out.append(slashes * 2 + 1, L'\\');
        else
            out.append(slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

std::string drain(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    return text;
}

}  // namespace

CtlResult runCtl(const std::vector<std::string>& args) {
    CtlResult result;
    std::wstring command = quoted(standinDirectory() + L"\\kpapictl.exe");
    for (const auto& arg : args) command += L" " + quoted(qv::base::Utf8ToUtf16Replacing(arg));

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started) {
        std::thread errors([&] { result.err = drain(errRead); });
        result.out = drain(outRead);
        errors.join();
        WaitForSingleObject(process.hProcess, testing_support::kWaitBoundMs);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return testing_support::WaitUntil(condition, static_cast<DWORD>(timeout.count()));
}

}  // namespace standin_test
