#pragma once
// What a fault-host run must show, judged against a clean run of the same program:
// - the host ran to its end: no crash, no abort, no hang;
// - every host call returned a result the plug-in may give, and a failure result only where a
//   call failed in that operation;
// - for a fault of one call: it cost only the operation it hit, so that the start-up
//   configuration and each notification during which no call failed configure the driver as in
//   the clean run (a check notification with exactly its blob and its status), and the log goes
//   on after it (its ended marker is written) unless the log itself could not be prepared;
// - no byte of the earlier process's lines changed, and every log line is whole and written once;
// - every platform block and context given back, no callback still running;
// - no more handles held after destroy than a clean run holds.
#include <set>
#include <string>
#include <vector>

#include "tests/faults/FaultRunner.h"

namespace fault_sweeps {

class RunJudge {
public:
    // `clean` must have passed its own judgement (Judge of it with `oneCall` true is empty).
    explicit RunJudge(FaultRunResult clean);

    // The run's problems; none when it shows all of the above. `oneCall`: every fault of the run
    // fails one call.
    std::vector<std::string> Judge(const FaultRunResult& run, bool oneCall) const;

    const FaultRunResult& Clean() const { return clean; }

private:
    void JudgeEnd(const FaultRunResult& run, std::vector<std::string>& problems) const;
    void JudgeResults(const FaultRunResult& run, const std::set<std::string>& failedIn,
                      std::vector<std::string>& problems) const;
    void JudgeOperations(const FaultRunResult& run, const std::set<std::string>& failedIn,
                         std::vector<std::string>& problems) const;
    void JudgeLog(const FaultRunResult& run, bool oneCall, const std::set<std::string>& failedIn,
                  std::vector<std::string>& problems) const;
    void JudgeResources(const FaultRunResult& run, std::vector<std::string>& problems) const;

    FaultRunResult clean;
};

}  // namespace fault_sweeps
