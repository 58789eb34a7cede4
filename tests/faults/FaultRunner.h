#pragma once
// Runs of kiv2faulthost, each in a registry, log root and stand-in state of its own, several at
// once, and what each left: its exit code, its report, its standard error, its log files and the
// stand-ins' records. Before each run the log folder holds a dns.log that an earlier process
// wrote (EarlierLog of the sweep script), so that a run shows whether the plug-in left those bytes
// alone.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/faults/FaultOption.h"

namespace fault_sweeps {

struct FaultRunResult {
    std::vector<FaultOption> faults;
    std::string name;  // the faults as text, for messages
    DWORD processId = 0;
    int exitCode = -1;
    nlohmann::json report;  // null when the host printed none
    std::string errors;     // the host's standard error
    // The run's log files by name relative to the root ("Quorvex\Log\KIV\dns.log", "user\...").
    std::map<std::wstring, std::string> logs;
    std::vector<nlohmann::json> driver;  // driver.jsonl
    std::vector<nlohmann::json> events;  // events.jsonl
};

class FaultRunner {
public:
    // `parallel` runs at a time, the plug-in's log at `level`.
    explicit FaultRunner(std::size_t parallel, DWORD level = 5);

    // Runs each fault set once (an empty set: a clean run) and hands each result to `judge` as
    // soon as its run has ended, on this thread; the run's folders and keys are gone afterwards.
    void Run(const std::vector<std::vector<FaultOption>>& runs,
             const std::function<void(const FaultRunResult&)>& judge);
    // One run, waited for.
    FaultRunResult RunOne(const std::vector<FaultOption>& faults);

    // As many runs at once as the machine takes without crowding the other tests.
    static std::size_t DefaultParallel();

private:
    struct Active;

    std::size_t parallel;
    DWORD level;
};

}  // namespace fault_sweeps
