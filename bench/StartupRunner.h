#pragma once
// Timed starts of a plug-in DLL, each in a fresh stand-in host process (a first load pays for
// everything a host start pays for), against the stand-ins of one state folder.
#include <windows.h>

#include <string>

#include "tests/support/StandinState.h"

namespace startup_bench {

// One start as the host timed it, in microseconds.
struct StartupSample {
    double load = 0, exportCall = 0, initialize = 0, run = 0;
    DWORD processId = 0;
};

class StartupRunner {
public:
    // `state` is the stand-ins' state folder; its control.json belongs to the runner.
    explicit StartupRunner(const testing_support::StandinState& state) : state(state) {}

    // Starts `dll` in kiv2host, which stops it once its first driver configuration has arrived.
    // With marks the host names each phase for a server trace. False, with the reason on
    // stderr, when the host failed or printed no timing.
    bool Run(const std::wstring& dll, bool markPhases, StartupSample& sample);

private:
    const testing_support::StandinState& state;
    int runs = 0;
};

}  // namespace startup_bench
