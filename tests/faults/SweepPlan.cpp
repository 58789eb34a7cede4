/*
 * Turns the call counts of a clean run into a list of runs, each inner vector holding the faults
 * set together in one run. OneCallRuns puts a single failed call in each run, LastingRuns one
 * open-ended fault per function. Both number a function's calls from 1 across all steps, so a
 * step's first call is the count before it plus one.
 */
#include "tests/faults/SweepPlan.h"

#include <algorithm>

namespace fault_sweeps {
namespace {

// Splits "dll!function" at the first '!'. Without one, both fields get the whole string, since
// npos + 1 wraps to 0.
FaultOption Fault(const std::string& function, unsigned long first, unsigned long last, unsigned long error) {
    FaultOption fault;
    const std::size_t bang = function.find('!');
    fault.dll = function.substr(0, bang);
    fault.function = function.substr(bang + 1);
    fault.first = first;
    fault.last = last;
    fault.error = error;
    return fault;
}

}  // namespace

std::vector<std::vector<FaultOption>> OneCallRuns(const CleanCounts& counts, const std::vector<std::string>& functions,
                                                  unsigned long bound, unsigned long perStep, unsigned long error) {
    std::vector<std::vector<FaultOption>> runs;
    for (const std::string& function : functions) {
        const unsigned long total = counts.Total(function);
        for (unsigned long call = 1; call <= total && call <= bound; ++call)
            runs.push_back({Fault(function, call, call, error)});
        const std::vector<std::string> labels = counts.Labels();
        for (const std::string& label : labels) {
            // With bound 3 and perStep 2, a step with 2 calls before it and 4 in it covers calls 3
            // and 4; the loop above already has call 3, so only call 4 is added.
            const unsigned long before = counts.Before(function, label);
            // The last step runs on past the report, to the end of the process: its calls are not
            // counted, so its first call is failed whether it comes or not.
            const bool uncounted = label == labels.back();
            const unsigned long made = uncounted ? 1 : std::min(counts.In(function, label), perStep);
            for (unsigned long call = before + 1; call <= before + made; ++call) {
                // The last step's call is added even within the bound: with 2 counted calls and
                // bound 5, the loop above ends at 2 and would miss call 3.
                if (call > bound || uncounted) runs.push_back({Fault(function, call, call, error)});
            }
        }
    }
    return runs;
}

std::vector<std::vector<FaultOption>> LastingRuns(const CleanCounts& counts, const std::vector<std::string>& functions,
                                                  const std::vector<std::string>& labels, unsigned long error) {
    std::vector<std::vector<FaultOption>> runs;
    const std::vector<std::string> all = counts.Labels();
    for (const std::string& label : labels) {
        std::vector<FaultOption> run;
        for (const std::string& function : functions) {
            const unsigned long before = counts.Before(function, label);
            const bool uncounted = !all.empty() && label == all.back();
            // With 4 calls in total and 4 before the step, nothing is left to fail; with 3 before
            // it, the fault starts at call 4.
            if (counts.Total(function) > before || uncounted)
                run.push_back(Fault(function, before + 1, FaultOption::kLasting, error));
        }
        if (!run.empty()) runs.push_back(run);
    }
    return runs;
}

}  // namespace fault_sweeps
