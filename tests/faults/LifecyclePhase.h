#pragma once
// The phases of a plug-in's life as the fault host drives it, in order, and their names on the
// command line and in the host's report.
#include <cstddef>
#include <string>

namespace fault_sweeps {

enum class LifecyclePhase {
    Create,      // the export: the object, the log opened, the version line
    Initialize,  // initialize: both closed libraries prepared
    Startup,     // run, until it waits for the stop event: core registration, settings read, first configuration
    Notify,      // settings-changed notifications, valid and malformed
    Message,     // a message from the core
    Stop,        // stop, until run has returned
    Destroy,     // destroy
    Unload,      // FreeLibrary and the end of the process
};

constexpr std::size_t kLifecyclePhases = 8;

const char* PhaseName(LifecyclePhase phase);
// False for a name that is no phase.
bool ParsePhase(const std::string& name, LifecyclePhase& phase);

}  // namespace fault_sweeps
