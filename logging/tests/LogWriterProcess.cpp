// A small program that writes a log through the process-wide logger, started by the tests (and
// the benchmark) as one of several processes sharing one log file.
//
//   logging_log_writer stress <machine key> <product> <threads> <lines> <pause ms> <writer id>
//                             [<ready semaphore> <start event>]
//     HKEY_LOCAL_MACHINE becomes HKEY_CURRENT_USER\<machine key>; opens <product>\stress at
//     level 4 and writes <lines> lines from each of <threads> threads, pausing between lines.
//     With the two names it first releases the semaphore once and waits for the event, so that
//     several writers open the log at the same moment.
//   logging_log_writer fault <machine key> <product> half-line|mid-rotation <lines> <writer id>
//                            [<ready semaphore> <start event>]
//     as stress with one thread and no pause, until the fault ends the process (exit code 7)
//     while it holds the log's write mutex: in the middle of its third line, or in the middle
//     of its first rotation.
//   logging_log_writer floor <file> <mutex name> <line bytes> <lines> [<ready semaphore> <start event>]
//     the benchmark's floor of a written line: under the named mutex, seek to the end of the
//     file it keeps open and write a line of that many bytes.
//   logging_log_writer plugin <token> close|keep
//     opens the plug-in's log as the plug-in does, writes <token> at levels 4 and 5, and closes
//     the log or leaves it to the process-wide logger's destruction.
//   logging_log_writer identity
//     prints what the process's token says about it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogLevels.h"
#include "logging/ProcessIdentity.h"
#include "logging/QvZrbLog.h"
#include "logging/tests/FaultingWriterLogger.h"
#include "logging/tests/LogTestSupport.h"
#include "tests/support/PrivateHive.h"

namespace {

// Reports this writer ready and waits until the test releases every writer at once.
bool WaitAtGate(const wchar_t* readyName, const wchar_t* startName) {
    HANDLE ready = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, readyName);
    HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, startName);
    const bool released = ready != nullptr && start != nullptr && ReleaseSemaphore(ready, 1, nullptr) &&
                          WaitForSingleObject(start, 60000) == WAIT_OBJECT_0;
    if (ready != nullptr) CloseHandle(ready);
    if (start != nullptr) CloseHandle(start);
    return released;
}

// The payload repeats one letter, so that a torn or interleaved line shows in the file.
void WriteLine(int writer, int thread, int line) {
    const std::string payload(20 + (writer * 7 + thread * 3 + line) % 40,
                              static_cast<char>('a' + (writer + thread + line) % 26));
    QvZrbLogTagW(QvZrbLogging::LogLevelInfo, "Writer", L"w%d t%d n%d %hs", writer, thread, line, payload.c_str());
}

int Stress(int argc, wchar_t** argv) {
    if (argc != 8 && argc != 10) return 2;
    if (!testing_support::PrivateHive::Adopt(HKEY_LOCAL_MACHINE, argv[2])) return 3;
    if (argc == 10 && !WaitAtGate(argv[8], argv[9])) return 4;
    const std::wstring product = argv[3];
    const int threads = _wtoi(argv[4]);
    const int lines = _wtoi(argv[5]);
    const DWORD pause = static_cast<DWORD>(_wtoi(argv[6]));
    const int writer = _wtoi(argv[7]);

    QvZrbLogOpenNsW(nullptr, product.c_str(), L"stress", QvZrbLogging::LogLevelInfo, 0);
    std::vector<std::thread> workers;
    for (int thread = 0; thread < threads; ++thread) {
        workers.emplace_back([=] {
            for (int line = 0; line < lines; ++line) {
                WriteLine(writer, thread, line);
                if (pause != 0) Sleep(pause);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    QvZrbLogClose();
    return 0;
}

int Fault(int argc, wchar_t** argv) {
    if (argc != 7 && argc != 9) return 2;
    if (!testing_support::PrivateHive::Adopt(HKEY_LOCAL_MACHINE, argv[2])) return 3;
    const std::wstring product = argv[3];
    if (std::wcscmp(argv[4], L"half-line") == 0) {
        logging_tests::SetWriterFault(logging_tests::WriterFault::HalfLine);
    } else if (std::wcscmp(argv[4], L"mid-rotation") == 0) {
        logging_tests::SetWriterFault(logging_tests::WriterFault::MidRotation);
    } else {
        return 2;
    }
    const int lines = _wtoi(argv[5]);
    const int writer = _wtoi(argv[6]);
    if (argc == 9 && !WaitAtGate(argv[7], argv[8])) return 4;
    QvZrbLogOpenNsW(nullptr, product.c_str(), L"stress", QvZrbLogging::LogLevelInfo, 0);
    for (int line = 0; line < lines; ++line) WriteLine(writer, 0, line);
    return 0;  // the fault never came
}

int Floor(int argc, wchar_t** argv) {
    if (argc != 6 && argc != 8) return 2;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[3]);
    HANDLE file = logging_tests::OpenFloorFile(argv[2]);
    if (mutex == nullptr || file == INVALID_HANDLE_VALUE) return 3;
    std::string line(static_cast<std::size_t>(_wtoi(argv[4])) - 2, 'f');
    line += "\r\n";
    const int lines = _wtoi(argv[5]);
    if (argc == 8 && !WaitAtGate(argv[6], argv[7])) return 4;
    for (int i = 0; i < lines; ++i) logging_tests::WriteFloorLine(file, mutex, line);
    CloseHandle(file);
    CloseHandle(mutex);
    return 0;
}

int Plugin(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    QvZrbLogOpenNsW(nullptr, L"KIV", L"dns", QvZrbLogging::LogLevelInfo, 0);
    QvZrbLogTagW(QvZrbLogging::LogLevelInfo, "LogWriter::Plugin", L"%s", argv[2]);
    QvZrbLogTagW(QvZrbLogging::LogLevelDebug, "LogWriter::Plugin", L"%s debug", argv[2]);
    if (std::wcscmp(argv[3], L"close") == 0) QvZrbLogClose();
    return 0;
}

// The integrity level as the token gives it, for the caller to tell what the platform did.
unsigned long IntegrityLevel() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    unsigned char buffer[256];
    DWORD size = 0;
    unsigned long level = 0;
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof(buffer), &size)) {
        PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
        level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
    }
    CloseHandle(token);
    return level;
}

int Identity() {
    std::printf("integrity=%lx elevated=%d low=%d\n", IntegrityLevel(), QvZrbLogging::IsElevatedAdmin() ? 1 : 0,
                QvZrbLogging::IsLowIntegrity() ? 1 : 0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wcscmp(argv[1], L"stress") == 0) return Stress(argc, argv);
    if (argc >= 2 && std::wcscmp(argv[1], L"fault") == 0) return Fault(argc, argv);
    if (argc >= 2 && std::wcscmp(argv[1], L"floor") == 0) return Floor(argc, argv);
    if (argc >= 2 && std::wcscmp(argv[1], L"plugin") == 0) return Plugin(argc, argv);
    if (argc >= 2 && std::wcscmp(argv[1], L"identity") == 0) return Identity();
    return 2;
}
