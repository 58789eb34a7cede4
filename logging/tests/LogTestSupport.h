#pragma once
// Private roots and registry hives for tests of the log files, so that tests running at the same
// time in one Wine prefix never see each other's configuration or files.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logging/LoggerWin.h"
#include "logging/tests/SettableClock.h"
#include "base/UniqueAny.h"
#include "tests/support/PrivateHive.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UniqueName.h"

namespace logging_tests {

using testing_support::UniqueName;

// A fresh folder below the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();  // throws if the folder cannot be made

    const std::wstring& Path() const { return folder.Path(); }
    std::wstring operator/(const std::wstring& name) const { return folder.Path() + L"\\" + name; }

private:
    testing_support::TemporaryFolder folder;
};

// For this process, HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are replaced by two fresh keys: the
// logging configuration read through them is the test's own. Restored and deleted at the end.
// Throws if either cannot be put in place.
class PrivateHives {
public:
    PrivateHives();

    // The machine hive's key below the real HKEY_CURRENT_USER, for a child process to adopt
    // (testing_support::PrivateHive::Adopt).
    const std::wstring& MachineKeyPath() const { return machine.Path(); }
    // The same for the user hive.
    const std::wstring& UserKeyPath() const { return user.Path(); }

    void SetMachine(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size);
    void SetUser(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size);
    void SetMachineDword(const std::wstring& key, const wchar_t* name, DWORD value);
    void SetMachineString(const std::wstring& key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ);
    void SetUserString(const std::wstring& key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ);
    void DeleteMachineValue(const std::wstring& key, const wchar_t* name);
    // "RootPath" of the machine's logging configuration.
    void SetMachineRoot(const std::wstring& root);

private:
    // The machine hive first: both keys are made below the real HKEY_CURRENT_USER.
    testing_support::PrivateHive machine{HKEY_LOCAL_MACHINE, L"QvLoggingTestsMachine"};
    testing_support::PrivateHive user{HKEY_CURRENT_USER, L"QvLoggingTestsUser"};
};

// The name of the write mutex of the log whose base path (the file's path without ".log") is
// given: session-local ("Local\") or global, the path's backslashes made underscores.
std::wstring LogMutexName(bool local, const std::wstring& basePath);

extern const wchar_t kLoggingKey[];
// The user's shell folders, and the value of its low-integrity application data folder there.
extern const wchar_t kShellFoldersKey[];
extern const wchar_t kLowAppDataValue[];

// The lock a test holds for the whole of its run when it drives file contexts itself, as their
// owner would: passed where a context's operation asks for the proof of its owner's lock.
class HeldLock {
public:
    operator QvZrbLogging::FileContextBase::Held() const { return guard; }

private:
    QvZrbLogging::CriticalSection lock;
    QvZrbLogging::CriticalSectionLock guard{lock};
};

// A Windows logger whose refresh clock the test may set (0: the system's). The clock is
// constructed before the logger that borrows it.
class ClockedLogger : private testing_support::SettableClock, public QvZrbLogging::LoggerWin {
public:
    ClockedLogger() : LoggerWin(static_cast<SettableClock&>(*this)) {}
    using SettableClock::now;
};

using testing_support::ReadWholeFile;
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool Exists(const std::wstring& path);
bool IsFolder(const std::wstring& path);
std::uint64_t FileSize(const std::wstring& path);
// The file's lines, each with its CR LF; a last line without one is returned as it is.
std::vector<std::string> SplitLines(const std::string& bytes);
// Lines without the time stamp and ids: "<mark>: <tag>: <message>" without CR LF; empty lines stay empty.
std::vector<std::string> LineBodies(const std::string& bytes);

// Lets writer processes start at one moment: each reports ready through the semaphore and
// waits for the event (see the writer's gate arguments), which Release sets once all of them
// are waiting.
class StartGate {
public:
    StartGate();

    // The writer's last two arguments, with a leading blank.
    std::wstring Arguments() const { return L" " + readyName + L" " + startName; }
    // False when not every writer came to the gate in time (the event is set all the same).
    bool Release(int writers);

private:
    std::wstring readyName, startName;
    qv::base::UniqueHandle ready, start;
};

// The benchmark's floor of a written line, the least a line must cost: the log's file as every
// writer opens it, and one line through it under the named mutex (wait, seek to the end, write,
// release).
HANDLE OpenFloorFile(const std::wstring& path);
void WriteFloorLine(HANDLE file, HANDLE mutex, const std::string& line);

// The writer program (LogWriterProcess.cpp) that the process tests and the benchmark start.
std::wstring LogWriterPath();

}  // namespace logging_tests
