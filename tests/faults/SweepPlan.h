#pragma once
// The runs of a sweep, from what a clean run counted: for each swept function its 1st call, its
// 2nd, ... up to a bound, then the first call of each later phase and notification; and lasting
// faults that begin where each phase or notification begins.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/faults/FaultSpec.h"

namespace fault_sweeps {

// The calls a clean run made, per function ("DLL!Function") and per step of its life (the
// phases, each notification its own step), in order.
class CleanCounts {
public:
    explicit CleanCounts(const nlohmann::json& report);

    std::vector<std::string> Labels() const;
    // Calls of `function` made before the step `label` began.
    unsigned long Before(const std::string& function, const std::string& label) const;
    unsigned long In(const std::string& function, const std::string& label) const;
    unsigned long Total(const std::string& function) const;

private:
    struct Step {
        std::string label;
        nlohmann::json calls;
    };
    std::vector<Step> steps;
};

// One run per failed call: calls 1 to `bound` of each function, then the first call of every
// later step in which the function is called; each failed call leaves `error`. The last step
// (unload) runs on to the end of the process, past what a report counts: every function's first
// call in it is failed.
std::vector<std::vector<FaultSpec>> OneCallRuns(const CleanCounts& counts, const std::vector<std::string>& functions,
                                                unsigned long bound, unsigned long error);

// One run per step (`labels`) at whose beginning all of `functions` start failing for good, each
// from its next call on; a function not called from there on is left out of that run, except in
// the last step, whose calls are not counted.
std::vector<std::vector<FaultSpec>> LastingRuns(const CleanCounts& counts, const std::vector<std::string>& functions,
                                                const std::vector<std::string>& labels, unsigned long error);

}  // namespace fault_sweeps
