// The logging library's costs under the platform it runs on:
//  - a suppressed call of QvZrbLogTagW (the lock-free level check), as a ratio to GetTickCount
//    alone (the clock read the check cannot do without) and to GetTickCount64 alone;
//  - written lines per second: one thread, 4 threads of one process, 4 processes on one file;
//  - the floor the design allows for a written line: wait for the named mutex, open the file,
//    seek to its end, write the same bytes, close it, release the mutex. The writers close the
//    file before releasing the mutex (so that no process pins a generation and blocks another's
//    rotation), so the floor opens and closes it per line too.
// Targets: a suppressed call of about 2 ns, a clock read and a call or two; a written line at
// most 1.25 times the floor per line.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogLevels.h"
#include "logging/LoggerWin.h"
#include "logging/QvZrbLog.h"
#include "logging/tests/LogTestSupport.h"

using namespace QvZrbLogging;
using logging_tests::PrivateHives;
using logging_tests::TempFolder;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr int kSuppressedCalls = 20000000;
constexpr int kLines = 4000;
constexpr int kRounds = 3;
constexpr int kPairedRounds = 7;
const char kTag[] = "Bench::Line";
const char kPayload[] = "a typical message of the plug-in, about sixty characters long";

std::wstring LoggingKey(const std::wstring& product) { return std::wstring(logging_tests::kLoggingKey) + L"\\" + product; }

double SuppressedNs() {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSuppressedCalls; ++i) QvZrbLogTagW(LogLevelVerbose, kTag, L"suppressed %d", i);
    return Seconds(start) * 1e9 / kSuppressedCalls;
}

double TickCountNs() {
    volatile DWORD sink = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSuppressedCalls; ++i) sink = sink + GetTickCount();
    return Seconds(start) * 1e9 / kSuppressedCalls;
}

double TickCount64Ns() {
    volatile ULONGLONG sink = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSuppressedCalls; ++i) sink = sink + GetTickCount64();
    return Seconds(start) * 1e9 / kSuppressedCalls;
}

struct SuppressedFigures {
    double call = 1e300, tick = 1e300, tick64 = 1e300;
};

// The call and its floors take turns, so that a change of load on the machine meets all three.
SuppressedFigures MeasureSuppressed() {
    SuppressedFigures best;
    for (int round = 0; round < kPairedRounds; ++round) {
        best.call = std::min(best.call, SuppressedNs());
        best.tick = std::min(best.tick, TickCountNs());
        best.tick64 = std::min(best.tick64, TickCount64Ns());
    }
    return best;
}

void PrintSuppressed(const SuppressedFigures& figures) {
    std::printf("suppressed QvZrbLogTagW call:            %8.2f ns   best of %d rounds\n", figures.call, kPairedRounds);
    std::printf("  GetTickCount alone:                    %8.2f ns   call = %.2f x GetTickCount\n", figures.tick,
                figures.call / figures.tick);
    std::printf("  GetTickCount64 alone:                  %8.2f ns   call = %.2f x GetTickCount64\n", figures.tick64,
                figures.call / figures.tick64);
}

// Seconds for `lines` lines of the process-wide logger spread over `threads` threads.
double LoggerSeconds(int threads, int lines) {
    std::vector<std::thread> workers;
    const Clock::time_point start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([=] {
            for (int i = 0; i < lines / threads; ++i) QvZrbLogTagW(LogLevelInfo, kTag, L"%hs", kPayload);
        });
    }
    for (std::thread& worker : workers) worker.join();
    return Seconds(start);
}

// The floor: only what a written line must do, with the bytes of one real line.
double FloorSeconds(const std::wstring& path, HANDLE mutex, const std::string& line, int lines, bool openPerLine) {
    HANDLE kept = INVALID_HANDLE_VALUE;
    auto open = [&] {
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    if (!openPerLine) kept = open();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < lines; ++i) {
        WaitForSingleObject(mutex, 500);
        HANDLE file = openPerLine ? open() : kept;
        LARGE_INTEGER zero{};
        SetFilePointerEx(file, zero, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        if (openPerLine) CloseHandle(file);
        ReleaseMutex(mutex);
    }
    const double seconds = Seconds(start);
    if (!openPerLine) CloseHandle(kept);
    return seconds;
}

// Seconds for 4 writer processes of `lines` lines each, all on one file.
double ProcessesSeconds(const PrivateHives& hives, const std::wstring& product, int lines) {
    const std::wstring exe = logging_tests::ExecutableFolder() + L"logging_log_writer.exe";
    std::vector<HANDLE> processes;
    const Clock::time_point start = Clock::now();
    for (int id = 0; id < 4; ++id) {
        std::wstring commandLine = L"\"" + exe + L"\" stress \"" + hives.MachineKeyPath() + L"\" " + product + L" 1 " +
                                   std::to_wstring(lines) + L" 0 " + std::to_wstring(id);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION information{};
        if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &information)) {
            std::printf("cannot start %ls: %lu\n", exe.c_str(), GetLastError());
            continue;
        }
        CloseHandle(information.hThread);
        processes.push_back(information.hProcess);
    }
    for (HANDLE process : processes) {
        WaitForSingleObject(process, 120000);
        CloseHandle(process);
    }
    return Seconds(start);
}

template <typename Measure>
double Best(Measure measure) {
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) best = std::min(best, measure());
    return best;
}

}  // namespace

int main() {
    TempFolder root;
    PrivateHives hives;
    hives.SetMachineRoot(root.Path());
    // No rotation while lines are counted: each figure is the cost of appending.
    for (const wchar_t* product : {L"Bench", L"Bench4P"}) hives.SetMachineDword(LoggingKey(product), L"LogMaxSizeKB", 1u << 20);

    QvZrbLogOpenNsW(nullptr, L"Bench", L"bench", LogLevelInfo, 0);
    QvZrbLogTagW(LogLevelInfo, kTag, L"%hs", kPayload);  // the folder, mutex and file exist from here on

    PrintSuppressed(MeasureSuppressed());

    // The floor writes lines of exactly the logger's length into a file of its own.
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string line = LoggerWin::FormatLine(now, GetCurrentProcessId(), GetCurrentThreadId(), " I",
                                                   LoggerWin::TagPrefix(kTag), kPayload);
    const std::wstring floorPath = root / L"floor.log";
    const std::wstring mutexName = L"Global\\QvZrbLogging_bench_floor_" + std::to_wstring(GetCurrentProcessId());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());

    // The floor and the logger take turns, so that a change of load on the machine meets both.
    double floorOpen = 1e300, one = 1e300;
    for (int round = 0; round < kPairedRounds; ++round) {
        floorOpen = std::min(floorOpen, FloorSeconds(floorPath, mutex, line, kLines, true));
        one = std::min(one, LoggerSeconds(1, kLines));
    }
    const double floorKept = Best([&] { return FloorSeconds(floorPath, mutex, line, kLines, false); });
    const double four = Best([] { return LoggerSeconds(4, kLines); });
    const double startOnly = Best([&] { return ProcessesSeconds(hives, L"Bench4P", 0); });
    const double processes = Best([&] { return ProcessesSeconds(hives, L"Bench4P", kLines / 4); });
    QvZrbLogClose();
    CloseHandle(mutex);

    const double floorUs = floorOpen * 1e6 / kLines;
    const double oneUs = one * 1e6 / kLines;
    std::printf("line of %u bytes, %d lines per figure; best of %d rounds (floor and 1 thread: %d, taking turns)\n",
                static_cast<unsigned>(line.size()), kLines, kRounds, kPairedRounds);
    std::printf("floor: mutex, open, seek to end, write, close, release: %8.2f us/line  %8.0f lines/s\n", floorUs,
                kLines / floorOpen);
    std::printf("  the same keeping the file open (for comparison):      %8.2f us/line  %8.0f lines/s\n",
                floorKept * 1e6 / kLines, kLines / floorKept);
    std::printf("logger, 1 thread:                                       %8.2f us/line  %8.0f lines/s  "
                "(%.2f x floor, target <= 1.25)\n",
                oneUs, kLines / one, oneUs / floorUs);
    std::printf("logger, 4 threads of one process:                       %8.2f us/line  %8.0f lines/s\n",
                four * 1e6 / kLines, kLines / four);
    const double written = std::max(processes - startOnly, 1e-9);
    std::printf("logger, 4 processes on one file (process start taken off): %5.2f us/line  %8.0f lines/s\n",
                written * 1e6 / kLines, kLines / written);
    return 0;
}
