#include "standins/tests/StandinTestSupport.h"

#include <thread>

#include "base/ModuleFilePath.h"
#include "base/Text.h"
#include "base/UniqueAny.h"
#include "standins/common/StandinFiles.h"
#include "tests/support/BinFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

namespace standin_test {

std::wstring standinDirectory() {
    HMODULE module = GetModuleHandleW(L"kpapi32.dll");
    // Loaded by its bare name only if the process does not have it yet. The reference is not
    // released, so the module stays loaded and later calls find it at once.
    if (module == nullptr) module = LoadLibraryW(L"kpapi32.dll");
    const std::wstring path = qv::base::ModuleFilePath(module);
    return path.substr(0, path.find_last_of(L"\\/"));
}

void StateDirectoryTest::SetUp() {
    stateFolder = std::make_unique<testing_support::StandinState>(L"kiv-standin-test");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // directory.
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
    // Backslashes are held back until the next character is known, because they need doubling only
    // in front of a quote.
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3 and then the quote, which is read
        // back as one backslash and a literal quote.
        if (c == L'"')
            out.append(slashes * 2 + 1, L'\\');
        else
            out.append(slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // Without the doubling, an argument ending in a backslash would escape the closing quote and
    // swallow the next argument.
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

// Blocks until every write end of the pipe is closed, when ReadFile fails. A caller that keeps its
// own write end open would wait here forever.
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
    qv::base::UniqueHandle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.Receive(), outWrite.Receive(), &inherit, 0) ||
        !CreatePipe(errRead.Receive(), errWrite.Receive(), &inherit, 0)) {
        // The exit code is still 0xFFFFFFFF here, so a run that never started does not look like a
        // success.
        return result;
    }
    // The pipes were created inheritable for the child's write ends; the read ends are for this
    // process alone.
    SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.Get(), HANDLE_FLAG_INHERIT, 0);
    testing_support::ChildStart how;
    how.output = outWrite.Get();
    how.errors = errWrite.Get();
    const testing_support::StartedChild child = testing_support::StartChild(command, how);
    outWrite.Reset();  // the child's copies are the only writers now: reading ends when it ends
    errWrite.Reset();
    if (child.process) {
        // Both pipes are read at the same time. Read one after the other, a child that fills the
        // error pipe would stop and wait while this side waits for its normal output.
        std::thread errors([&] { result.err = drain(errRead.Get()); });
        result.out = drain(outRead.Get());
        errors.join();
        // The pipes can close shortly before the process has ended, and its exit code is final
        // only after that.
        WaitForSingleObject(child.process.Get(), testing_support::kWaitBoundMs);
        GetExitCodeProcess(child.process.Get(), &result.exitCode);
    }
    return result;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return testing_support::WaitUntil(condition, static_cast<DWORD>(timeout.count()));
}

}  // namespace standin_test
