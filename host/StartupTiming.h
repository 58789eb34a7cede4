#pragma once
// The start of a plug-in as the host sees it, phase by phase: loading the library and finding its
// export, the export's call, initialize, and run until the plug-in's first driver configuration
// has arrived. The host's own output lies outside the phases. With marks, each phase begins and
// ends with a lookup of an event that does not exist, "kiv2host-phase-<phase>" and
// "kiv2host-phase-<phase>-end": requests that a server trace shows by name, outside the timed
// span, so that the requests of each phase can be told apart there.
#include <windows.h>

#include <string>

class StartupTiming {
public:
    enum Phase { kLoad, kExport, kInitialize, kRun, kPhaseCount };

    explicit StartupTiming(bool markPhases) : markPhases(markPhases) {}

    // False when the system offers no performance counter.
    bool Ready();
    void Begin(Phase phase);
    void End(Phase phase);
    // "timing: load-us=<n> export-us=<n> initialize-us=<n> run-us=<n>": each phase's microseconds,
    // -1 for a phase whose clock could not be read.
    std::wstring Line() const;

private:
    double Microseconds(Phase phase) const;
    void Mark(Phase phase, const wchar_t* suffix) const;

    bool markPhases;
    LARGE_INTEGER frequency{};
    LARGE_INTEGER begun[kPhaseCount]{};
    LARGE_INTEGER ended[kPhaseCount]{};
};
