#pragma once
// Everything a timed start reads, set for the start-up benchmark and put back at the end: the
// stand-ins where the plug-in looks for them, the logging configuration's keys without
// "LogLevel" (the plug-in's own level 4), a log that no start rotates (the generations of earlier
// runs go), and the settings both the plug-in and the floor configure the driver with.
#include "tests/support/ScratchValues.h"
#include "tests/support/StandinState.h"

namespace startup_bench {

class StartupInstallation {
public:
    StartupInstallation();

    // False, with the reason on stderr, when something could not be set.
    bool Prepare();
    // Puts the registry back as it was.
    void Restore() { registry.RestoreAll(); }
    const testing_support::StandinState& State() const { return state; }

private:
    testing_support::ScratchValues registry;
    testing_support::StandinState state;
};

}  // namespace startup_bench
