/*
 * Gives the log tests private surroundings and ways to read back what was logged. PrivateHives and
 * TempFolder throw when their setup fails, so a test does not run on against the machine's real
 * configuration. StartGate pairs with WaitAtGate in the writer program: each writer adds one count
 * to the semaphore, then blocks on the event until Release sets it. SplitLines and LineBodies turn
 * a log's raw bytes into lines that a test can compare.
 */
#include "logging/tests/LogTestSupport.h"

#include <stdexcept>

#include "tests/support/BinFolders.h"
#include "tests/support/SetRegistryValue.h"
#include "tests/support/Waiting.h"
#include "tests/support/TestFiles.h"

namespace logging_tests {

using qv::base::UniqueRegistryKey;

const wchar_t kLoggingKey[] = L"SOFTWARE\\Quorvex\\ZRB\\Logging";
const wchar_t kShellFoldersKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const wchar_t kLowAppDataValue[] = L"{A520A1A4-1780-4FF6-BD18-167343C5AF16}";

// OPEN_ALWAYS lets whichever writer comes first create the file. Sharing delete access lets others
// rename or delete it while this handle is open. Failure is INVALID_HANDLE_VALUE, not null.
HANDLE OpenFloorFile(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void WriteFloorLine(HANDLE file, HANDLE mutex, const std::string& line) {
    WaitForSingleObject(mutex, 500);
    LARGE_INTEGER zero{};
    // Each handle has its own file pointer, which does not follow lines appended through other
    // handles, so the end must be sought anew for every line, under the mutex.
    SetFilePointerEx(file, zero, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ReleaseMutex(mutex);
}

// The semaphore starts at 0 and counts arrivals. The event is manual-reset, so one SetEvent
// releases every waiting writer and it stays set for late ones.
StartGate::StartGate()
    : readyName(UniqueName(L"Local\\qv-log-ready")), startName(UniqueName(L"Local\\qv-log-start")),
      ready(CreateSemaphoreW(nullptr, 0, 1000, readyName.c_str())),
      start(CreateEventW(nullptr, TRUE, FALSE, startName.c_str())) {}

bool StartGate::Release(int writers) {
    bool all = ready && start;
    // Each successful wait takes one arrival, so three writers need three. The time limit applies
    // to each wait, and the first one that fails ends the loop.
    for (int writer = 0; all && writer < writers; ++writer)
        all = WaitForSingleObject(ready.Get(), testing_support::kWaitBoundMs) == WAIT_OBJECT_0;
    // Set even after a failure, or writers already at the gate would block until their own wait
    // runs out.
    if (start) SetEvent(start.Get());
    return all;
}

TempFolder::TempFolder() : folder(L"qvlog") {
    if (!folder.Created()) throw std::runtime_error("cannot create a temporary folder");
}

namespace {

// A value the test could not set: the test cannot go on.
void Require(LONG status) {
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot set a test registry value");
}

}  // namespace

PrivateHives::PrivateHives() {
    if (!machine.Active() || !user.Active()) throw std::runtime_error("cannot put private registry hives in place");
}

void PrivateHives::SetMachine(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    Require(testing_support::SetRegistryValue(machine.Handle(), key, name, type, data, size));
}

void PrivateHives::SetUser(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    Require(testing_support::SetRegistryValue(user.Handle(), key, name, type, data, size));
}

void PrivateHives::SetMachineDword(const std::wstring& key, const wchar_t* name, DWORD value) {
    Require(testing_support::SetRegistryValue(machine.Handle(), key, name, value));
}

void PrivateHives::SetMachineString(const std::wstring& key, const wchar_t* name, const std::wstring& text,
                                    DWORD type) {
    Require(testing_support::SetRegistryValue(machine.Handle(), key, name, text, type));
}

void PrivateHives::SetUserString(const std::wstring& key, const wchar_t* name, const std::wstring& text, DWORD type) {
    Require(testing_support::SetRegistryValue(user.Handle(), key, name, text, type));
}

// A key that cannot be opened counts as nothing to delete, so unlike the setters this does not
// throw.
void PrivateHives::DeleteMachineValue(const std::wstring& key, const wchar_t* name) {
    UniqueRegistryKey opened;
    if (RegOpenKeyExW(machine.Handle(), key.c_str(), 0, KEY_SET_VALUE, opened.Receive()) != ERROR_SUCCESS) return;
    RegDeleteValueW(opened.Get(), name);
}

void PrivateHives::SetMachineRoot(const std::wstring& root) { SetMachineString(kLoggingKey, L"RootPath", root); }

std::wstring LogMutexName(bool local, const std::wstring& basePath) {
    std::wstring flattened = basePath;
    // Kernel object names may not contain a backslash after the Local or Global prefix: C:\logs\a
    // becomes C:_logs_a.
    for (wchar_t& c : flattened) c = c == L'\\' ? L'_' : c;
    return (local ? L"Local\\QvZrbLogging_" : L"Global\\QvZrbLogging_") + flattened;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    if (!testing_support::WriteWholeFile(path, bytes)) throw std::runtime_error("cannot write a test file");
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::uint64_t FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing file gives 0, the same as an empty one; use Exists to tell them apart.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // Only the CR LF pair ends a line. For "a\r\nb" the pair is at 1, so the first line is
        // three bytes and the search resumes at 3, leaving "b" as the unfinished tail.
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end + 2 - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> LineBodies(const std::string& bytes) {
    std::vector<std::string> bodies;
    for (const std::string& line : SplitLines(bytes)) {
        std::string body = line;
        if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) body.resize(body.size() - 2);
        // The first "] " ends the prefix, so a later one inside the message is kept. A line
        // without it is returned whole.
        std::size_t at = body.find("] ");
        bodies.push_back(at == std::string::npos ? body : body.substr(at + 2));
    }
    return bodies;
}

std::wstring LogWriterPath() { return testing_support::BinDirectory() + L"\\logging_log_writer.exe"; }

}  // namespace logging_tests
