/*
 * Stamps the performance counter at both ends of a phase and prints the differences as
 * microseconds. Ready has to succeed before Line is called, because it fetches the frequency;
 * until then each phase shows -1.
 */
#include "host/StartupTiming.h"

#include <cwchar>

#include "base/UniqueAny.h"

namespace {

// Indexed by Phase, so the order follows the enum.
const wchar_t* const kPhaseNames[StartupTiming::kPhaseCount] = {L"load", L"export", L"initialize", L"run"};

bool ReadClock(LARGE_INTEGER& now) {
    if (QueryPerformanceCounter(&now)) return true;
    // Zero marks a stamp as unread, which Microseconds answers with -1.
    now.QuadPart = 0;
    return false;
}

}  // namespace

bool StartupTiming::Ready() { return QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0; }

void StartupTiming::Mark(Phase phase, const wchar_t* suffix) const {
    if (!markPhases) return;
    // Expected to fail: only the request and its name matter.
    const std::wstring name = std::wstring(L"kiv2host-phase-") + kPhaseNames[phase] + suffix;
    qv::base::UniqueHandle lookup(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
}

void StartupTiming::Begin(Phase phase) {
    Mark(phase, L"");
    ReadClock(begun[phase]);
}

void StartupTiming::End(Phase phase) {
    // Clock first, then the mark, the reverse of Begin: the lookup's own time stays out of the
    // span.
    ReadClock(ended[phase]);
    Mark(phase, L"-end");
}

double StartupTiming::Microseconds(Phase phase) const {
    const LONGLONG start = begun[phase].QuadPart, end = ended[phase].QuadPart;
    if (start == 0 || end == 0 || end < start || frequency.QuadPart <= 0) return -1;
    // 25000 ticks at 10000000 per second give 2500 microseconds.
    return static_cast<double>(end - start) * 1e6 / static_cast<double>(frequency.QuadPart);
}

std::wstring StartupTiming::Line() const {
    wchar_t line[160];
    std::swprintf(line, sizeof line / sizeof line[0],
                  L"timing: load-us=%.1f export-us=%.1f initialize-us=%.1f run-us=%.1f", Microseconds(kLoad),
                  Microseconds(kExport), Microseconds(kInitialize), Microseconds(kRun));
    return line;
}
