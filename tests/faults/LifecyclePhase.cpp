/*
 * Turns a phase into its word and back through one table indexed by the enumerator's value, so the
 * table must keep the order of LifecyclePhase.
 */
#include "tests/faults/LifecyclePhase.h"

namespace fault_sweeps {
namespace {

constexpr const char* kNames[kLifecyclePhases] = {"create",  "initialize", "startup", "notify",
                                                  "message", "stop",       "destroy", "unload"};

}  // namespace

const char* PhaseName(LifecyclePhase phase) { return kNames[static_cast<std::size_t>(phase)]; }

bool ParsePhase(const std::string& name, LifecyclePhase& phase) {
    for (std::size_t i = 0; i < kLifecyclePhases; ++i) {
        if (name == kNames[i]) {
            phase = static_cast<LifecyclePhase>(i);
            return true;
        }
    }
    // `phase` keeps its old value here; the comparison is exact, so "Stop" is refused.
    return false;
}

}  // namespace fault_sweeps
