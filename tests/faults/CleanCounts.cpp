/*
 * Turns a run's JSON report into a list of steps in the report's order and adds up a function's
 * calls before, in or over them. The constructor fills the list and the queries only read it. A
 * function that a step does not mention counts as 0 there.
 */
#include "tests/faults/CleanCounts.h"

namespace fault_sweeps {

CleanCounts::CleanCounts(const nlohmann::json& report) {
    for (const auto& phase : report.value("phases", nlohmann::json::array()))
        steps.push_back({phase.value("phase", ""), phase.value("calls", nlohmann::json::object())});
}

std::vector<std::string> CleanCounts::Labels() const {
    std::vector<std::string> labels;
    for (const Step& step : steps) labels.push_back(step.label);
    return labels;
}

// With 2, 3 and 4 calls in steps a, b and c, the answer for c is 5. An unknown label never ends
// the loop and gives the total.
unsigned long CleanCounts::Before(const std::string& function, const std::string& label) const {
    unsigned long before = 0;
    for (const Step& step : steps) {
        if (step.label == label) break;
        before += step.calls.value(function, 0ul);
    }
    return before;
}

unsigned long CleanCounts::In(const std::string& function, const std::string& label) const {
    for (const Step& step : steps) {
        if (step.label == label) return step.calls.value(function, 0ul);
    }
    return 0;
}

unsigned long CleanCounts::Total(const std::string& function) const {
    unsigned long total = 0;
    for (const Step& step : steps) total += step.calls.value(function, 0ul);
    return total;
}

}  // namespace fault_sweeps
