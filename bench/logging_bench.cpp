// The logging library's costs under the platform it runs on:
//  - a suppressed call of QvZrbLogTagW (the lock-free level check), as a ratio to GetTickCount
//    alone (the clock read the check cannot do without) and to GetTickCount64 alone;
//  - written lines: one thread, 4 threads of one process, 4 processes on one file, each against
//    its floor, the least a written line must do with the same concurrency: wait for the named
//    mutex, seek to the end of the file kept open, write the same bytes, release the mutex.
// Targets: a suppressed call of about 2 ns, a clock read and a call or two; a written line at
// most 1.15 times its floor.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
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

std::wstring LoggingKey(const std::wstring& product) {
    return std::wstring(logging_tests::kLoggingKey) + L"\\" + product;
}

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

// The floor from `threads` threads sharing one handle, as the threads of one process share the
// logger's file. With openPerLine the file is opened and closed for every line instead (for
// comparison: what a writer that does not keep its file open pays).
double FloorSeconds(const std::wstring& path, HANDLE mutex, const std::string& line, int lines, int threads,
                    bool openPerLine) {
    HANDLE kept = openPerLine ? INVALID_HANDLE_VALUE : logging_tests::OpenFloorFile(path);
    std::vector<std::thread> workers;
    const Clock::time_point start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < lines / threads; ++i) {
                HANDLE file = openPerLine ? logging_tests::OpenFloorFile(path) : kept;
                logging_tests::WriteFloorLine(file, mutex, line);
                if (openPerLine) CloseHandle(file);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    const double seconds = Seconds(start);
    if (!openPerLine) CloseHandle(kept);
    return seconds;
}

// One thread, a floor line and a logged line in turn, each timed on its own: both meet the same
// state of the machine line by line. (Two loops one after the other differ by more than the
// logger costs: under Wine the mutex's round trips to the server take most of a line, and
// their latency drifts between loops.)
std::pair<double, double> InterleavedSeconds(const std::wstring& path, HANDLE mutex, const std::string& line,
                                             int lines) {
    HANDLE file = logging_tests::OpenFloorFile(path);
    LARGE_INTEGER frequency, t0, t1, t2;
    QueryPerformanceFrequency(&frequency);
    long long floorTicks = 0, loggerTicks = 0;
    for (int i = 0; i < lines; ++i) {
        QueryPerformanceCounter(&t0);
        logging_tests::WriteFloorLine(file, mutex, line);
        QueryPerformanceCounter(&t1);
        QvZrbLogTagW(LogLevelInfo, kTag, L"%hs", kPayload);
        QueryPerformanceCounter(&t2);
        floorTicks += t1.QuadPart - t0.QuadPart;
        loggerTicks += t2.QuadPart - t1.QuadPart;
    }
    CloseHandle(file);
    return {static_cast<double>(floorTicks) / frequency.QuadPart,
            static_cast<double>(loggerTicks) / frequency.QuadPart};
}

// Seconds from releasing 4 writer processes at once until all have ended, less the same for
// processes that write nothing: the time their `lines` lines each take. `arguments` makes a
// writer's command line from its line count.
template <typename Arguments>
double ProcessesSeconds(Arguments arguments, int lines) {
    auto run = [&](int count) {
        const std::wstring exe = logging_tests::LogWriterPath();
        logging_tests::StartGate gate;
        std::vector<HANDLE> processes;
        for (int id = 0; id < 4; ++id) {
            std::wstring commandLine = L"\"" + exe + L"\" " + arguments(id, count) + gate.Arguments();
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
        const Clock::time_point start = Clock::now();
        gate.Release(static_cast<int>(processes.size()));
        for (HANDLE process : processes) {
            WaitForSingleObject(process, 120000);
            CloseHandle(process);
        }
        return Seconds(start);
    };
    return std::max(run(lines) - run(0), 1e-9);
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
    for (const wchar_t* product : {L"Bench", L"Bench4P"})
        hives.SetMachineDword(LoggingKey(product), L"LogMaxSizeKB", 1u << 20);

    QvZrbLogOpenNsW(nullptr, L"Bench", L"bench", LogLevelInfo, 0);
    QvZrbLogTagW(LogLevelInfo, kTag, L"%hs", kPayload);  // the folder, mutex and file exist from here on

    PrintSuppressed(MeasureSuppressed());

    // The floors write lines of exactly the logger's length into a file of their own.
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string line = LoggerWin::FormatLine(now, GetCurrentProcessId(), GetCurrentThreadId(), " I",
                                                   LoggerWin::TagPrefix(kTag), kPayload);
    const std::wstring floorPath = root / L"floor.log";
    const std::wstring mutexName = L"Global\\QvZrbLogging_bench_floor_" + std::to_wstring(GetCurrentProcessId());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    auto floorWriter = [&](int, int count) {
        return L"floor \"" + floorPath + L"\" " + mutexName + L" " + std::to_wstring(line.size()) + L" " +
               std::to_wstring(count);
    };
    auto logWriter = [&](int id, int count) {
        return L"stress \"" + hives.MachineKeyPath() + L"\" Bench4P 1 " + std::to_wstring(count) + L" 0 " +
               std::to_wstring(id);
    };

    // Each figure and its floor take turns, so that a change of load on the machine meets both.
    struct Figure {
        const char* name;
        double floor = 1e300, logger = 1e300;
    };
    Figure figures[] = {{"1 thread, line by line"}, {"4 threads of one process"}, {"4 processes on one file"}};
    double openPerLine = 1e300;
    for (int round = 0; round < kPairedRounds; ++round) {
        const std::pair<double, double> one = InterleavedSeconds(floorPath, mutex, line, kLines);
        figures[0].floor = std::min(figures[0].floor, one.first);
        figures[0].logger = std::min(figures[0].logger, one.second);
        figures[1].floor = std::min(figures[1].floor, FloorSeconds(floorPath, mutex, line, kLines, 4, false));
        figures[1].logger = std::min(figures[1].logger, LoggerSeconds(4, kLines));
        figures[2].floor = std::min(figures[2].floor, ProcessesSeconds(floorWriter, kLines / 4));
        figures[2].logger = std::min(figures[2].logger, ProcessesSeconds(logWriter, kLines / 4));
        openPerLine = std::min(openPerLine, FloorSeconds(floorPath, mutex, line, kLines, 1, true));
    }
    QvZrbLogClose();
    CloseHandle(mutex);

    std::printf("line of %u bytes, %d lines per figure; best of %d rounds, each figure taking turns with its floor\n",
                static_cast<unsigned>(line.size()), kLines, kPairedRounds);
    std::printf("%-26s %14s %14s %12s %8s\n", "written line", "floor us/line", "logger us/line", "lines/s", "ratio");
    for (const Figure& figure : figures) {
        const double floorUs = figure.floor * 1e6 / kLines;
        const double loggerUs = figure.logger * 1e6 / kLines;
        std::printf("%-26s %14.2f %14.2f %12.0f %7.2fx  (target <= 1.15)\n", figure.name, floorUs, loggerUs,
                    kLines / figure.logger, loggerUs / floorUs);
    }
    std::printf("for comparison, opening and closing the file per line, 1 thread: %.2f us/line (%.2fx the floor)\n",
                openPerLine * 1e6 / kLines, openPerLine / figures[0].floor);
    return 0;
}
