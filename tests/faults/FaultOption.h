#pragma once
// One fault as the fault host takes it on its command line:
//
//     DLL!FUNCTION=[PHASE:]FIRST[-LAST|+][/ERROR]
//
// The calls FIRST to LAST of the import FUNCTION of DLL fail (FIRST alone: that call; FIRST+:
// every call from FIRST on), counted from the start of PHASE when one is given, else from the
// plug-in's load; each failed call leaves ERROR (decimal; default ERROR_GEN_FAILURE) as its
// last-error code, or returns it for a registry call. "KERNEL32.dll!WriteFile=notify:1+/112"
// is a full disk from the first write of the notifications on.
#include <string>

#include "tests/faults/LifecyclePhase.h"

namespace fault_sweeps {

class FaultOption {
public:
    static constexpr unsigned long kMaxCall = 1000000000ul;
    static constexpr unsigned long kLasting = ~0ul;

    // False with `problem` set for a text that is not a fault.
    static bool Parse(const std::string& text, FaultOption& fault, std::string& problem);
    // The fault in the form Parse takes.
    std::string Text() const;

    std::string dll;
    std::string function;
    bool phaseRelative = false;
    LifecyclePhase phase = LifecyclePhase::Create;
    unsigned long first = 0;
    unsigned long last = 0;    // kLasting: every call from `first` on
    unsigned long error = 31;  // ERROR_GEN_FAILURE
};

}  // namespace fault_sweeps
