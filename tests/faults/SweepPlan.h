#pragma once
// The runs of a sweep, from what a clean run counted: for each swept function its 1st call, its
// 2nd, ... up to a bound, then the first calls of each later phase and notification; and lasting
// faults that begin where each phase or notification begins.
#include <string>
#include <vector>

#include "tests/faults/CleanCounts.h"
#include "tests/faults/FaultOption.h"

namespace fault_sweeps {

// One run per failed call: calls 1 to `bound` of each function, then the first `perStep` calls of
// every later step in which the function is called; each failed call leaves `error`. The last step
// (unload) runs on to the end of the process, past what a report counts: every function's first
// call in it is failed.
std::vector<std::vector<FaultOption>> OneCallRuns(const CleanCounts& counts, const std::vector<std::string>& functions,
                                                  unsigned long bound, unsigned long perStep, unsigned long error);

// One run per step (`labels`) at whose beginning all of `functions` start failing for good, each
// from its next call on; a function not called from there on is left out of that run, except in
// the last step, whose calls are not counted.
std::vector<std::vector<FaultOption>> LastingRuns(const CleanCounts& counts, const std::vector<std::string>& functions,
                                                  const std::vector<std::string>& labels, unsigned long error);

}  // namespace fault_sweeps
