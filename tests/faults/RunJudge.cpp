/*
 * Compares the recorded outcome of one run with fixed expectations and with a stored clean run,
 * and returns the differences as readable sentences. Judge first looks at how the host ended and
 * goes no further without a report. It then collects the labels under which calls failed; the
 * checks of results, operations and log use these labels to excuse what a failed call can explain.
 * The checks share no state beyond the stored clean run: each appends to the same list of
 * problems, so one run can be refused for several reasons.
 */
#include "tests/faults/RunJudge.h"

#include <cstdio>
#include <regex>
#include <utility>

#include "base/Text.h"
#include "tests/faults/ReportField.h"
#include "tests/faults/SweepScript.h"

namespace fault_sweeps {
namespace {

// The calls of the log's preparation: when one fails, the log's folder, its security or its
// mutex is not there, and the log is lost until the next open (the plug-in opens it once).
const std::set<std::string> kLogPreparation = {
    "KERNEL32.dll!CreateDirectoryW",
    "KERNEL32.dll!RemoveDirectoryW",
    "KERNEL32.dll!GetFileAttributesW",
    "KERNEL32.dll!CreateMutexW",
    "KERNEL32.dll!OpenMutexW",
    "ADVAPI32.dll!ConvertStringSecurityDescriptorToSecurityDescriptorA",
    "ADVAPI32.dll!ConvertStringSecurityDescriptorToSecurityDescriptorW",
};

// A label without a colon is returned whole, because find then gives npos: "notify:flag" becomes
// "notify" and "stop" stays "stop".
std::string PhaseOf(const std::string& label) { return label.substr(0, label.find(':')); }

// `during` is the snapshot label, phase or phase:step, under which the call failed.
struct Failure {
    std::string function;
    std::string during;
};

// Needs a report that is a JSON object, since value() throws on any other type. Judge returns
// before this for a null report. A report without "failures" gives an empty list.
std::vector<Failure> FailuresOf(const FaultRunResult& run) {
    std::vector<Failure> failures;
    for (const auto& failed : run.report.value("failures", nlohmann::json::array()))
        failures.push_back({failed.value("function", ""), failed.value("during", "")});
    return failures;
}

bool Failed(const std::vector<Failure>& failures, const std::string& function, const std::string& phase) {
    for (const Failure& failure : failures) {
        if (failure.function == function && PhaseOf(failure.during) == phase) return true;
    }
    return false;
}

// Compares phases only, so a failure in one notification counts for the whole of "notify".
// JudgeOperations looks up the full label where the step matters.
bool FailedInAny(const std::set<std::string>& failedIn, std::initializer_list<const char*> phases) {
    for (const std::string& label : failedIn) {
        for (const char* phase : phases) {
            if (PhaseOf(label) == phase) return true;
        }
    }
    return false;
}

// The pointer leads into the report of `run` and is valid only while that report lives unchanged.
// Without "steps" the loop runs over a null value, which has no elements, and the result is
// nullptr.
const nlohmann::json* Step(const FaultRunResult& run, const std::string& name) {
    for (const auto& step : ReportField(run.report, "steps")) {
        if (step.value("name", "") == name) return &step;
    }
    return nullptr;
}

// A missing member, or one that is no number, gives the fallback. The default of -1 lies outside
// the 0 and 1 that JudgeResults accepts, so there an absent "initialize" is refused like a wrong
// one.
long Number(const nlohmann::json& object, const char* name, long fallback = -1) {
    const auto found = object.find(name);
    return found != object.end() && found->is_number() ? found->get<long>() : fallback;
}

// A line as the logger writes it: time stamp, process and thread, mark, then the rest.
const std::regex
    kLine(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[[0-9a-f]{4,8}\.[0-9a-f]{4,8}\] (\*F|\*E|\.W| I| D| V|  ): .*$)");
// Without anchors, so that it can be counted within a line. The tail of kLine accepts any text, a
// second stamp included, and only the count shows two lines run together.
const std::regex kStamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[)");

// Splits at CR LF pairs only; a lone CR or LF stays in its line, where JudgeLog refuses it.
// "a\r\nb" gives "a" and "b" with `endsInsideLine` true, "a\r\n" gives just "a" with it false, and
// empty input gives no lines.
std::vector<std::string> SplitLines(const std::string& bytes, bool& endsInsideLine) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    endsInsideLine = false;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            endsInsideLine = true;
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string Narrow(const std::wstring& text) { return qv::base::Utf16ToUtf8(text); }

// Builds the start of the bracket in a log line, padded to at least four hex digits: process 0x5c
// gives "[005c.". The bracket and the dot keep the number from matching part of a longer one. The
// longest mark, with eight digits, takes 11 bytes with its terminator.
std::string ProcessMark(DWORD processId) {
    char mark[16];
    std::snprintf(mark, sizeof mark, "[%04lx.", static_cast<unsigned long>(processId));
    return mark;
}

}  // namespace

RunJudge::RunJudge(FaultRunResult clean) : clean(std::move(clean)) {}

std::vector<std::string> RunJudge::Judge(const FaultRunResult& run, bool oneCall) const {
    std::vector<std::string> problems;
    JudgeEnd(run, problems);
    // The later checks read members of the report, and FailuresOf would throw on null.
    if (run.report.is_null()) return problems;
    std::set<std::string> failedIn;
    for (const Failure& failure : FailuresOf(run)) failedIn.insert(failure.during);
    JudgeResults(run, failedIn, problems);
    if (oneCall) JudgeOperations(run, failedIn, problems);
    JudgeLog(run, oneCall, failedIn, problems);
    JudgeResources(run, problems);
    return problems;
}

void RunJudge::JudgeEnd(const FaultRunResult& run, std::vector<std::string>& problems) const {
    std::string why;
    switch (run.exitCode) {
        case 0: break;
        case 2: why = "refused its arguments"; break;
        case 3: why = "ended with code 3 (the runtime's abort, or the host could not set up)"; break;
        case 4: why = "found the plug-in hung"; break;
        case 5: why = "saw the plug-in call abort"; break;
        case -1: why = "did not end"; break;
        // Any code not listed counts as a crash, so a new exit code of the host needs its own case
        // here.
        default: why = "ended with code " + std::to_string(run.exitCode) + " (a crash)"; break;
    }
    if (!why.empty()) problems.push_back("the host " + why + "; its standard error:\n" + run.errors);
    if (run.exitCode == 0 && run.report.is_null()) problems.push_back("the host printed no report");
    // Checked apart from the exit code, so a hang noted in the report is named whatever code the
    // host ended with.
    if (!run.report.is_null() && !ReportField(run.report, "hang").is_null())
        problems.push_back("hang in " + ReportField(run.report, "hang").dump());
}

void RunJudge::JudgeResults(const FaultRunResult& run, const std::set<std::string>& failedIn,
                            std::vector<std::string>& problems) const {
    const nlohmann::json& report = run.report;
    const std::vector<Failure> failures = FailuresOf(run);
    if (ReportField(report, "object") != true && !FailedInAny(failedIn, {"create"}))
        problems.push_back("the export gave no object although no call of its own failed");
    // Without an object there are no later results to judge.
    if (ReportField(report, "object") != true) return;
    const long initialized = Number(report, "initialize");
    if (initialized != 0 && initialized != 1)
        problems.push_back("initialize returned " + ReportField(report, "initialize").dump());
    // A failed call in create also excuses initialize, which works on the object create made.
    if (initialized == 1 && !FailedInAny(failedIn, {"create", "initialize"}))
        problems.push_back("initialize failed although no call of create or initialize failed");
    // Run, stop and the message are judged only after a successful initialize.
    if (initialized != 0) return;

    // Failures anywhere before the wait can make run return early, so the three phases are taken
    // together.
    const bool earlyFailure = FailedInAny(failedIn, {"create", "initialize", "startup"});
    if (ReportField(report, "running") != true && !earlyFailure)
        problems.push_back("run did not wait for the stop event although no call before it failed");
    const long run_ = Number(report, "run");
    // An absent "run" is accepted here, unlike an absent "initialize". Number alone could not tell
    // it from a returned -1, hence the test for null.
    if (!ReportField(report, "run").is_null() && run_ != 0 && run_ != 1)
        problems.push_back("run returned " + ReportField(report, "run").dump());
    if (run_ == 1 && !earlyFailure) problems.push_back("run failed although no call of its start-up failed");
    // Two failures explain a 0 from stop: setting the event during stop, or making it back in
    // create. A SetEvent that failed in another phase is no excuse.
    if (ReportField(report, "stop") == 0 && !Failed(failures, "KERNEL32.dll!SetEvent", "stop") &&
        !Failed(failures, "KERNEL32.dll!CreateEventW", "create")) {
        problems.push_back("stop returned 0 although its event was made and setting it did not fail");
    }
    // The second stop is excused only by the missing event. A SetEvent that failed once explains
    // the first 0, not the second.
    if (ReportField(report, "stop") == 0 && ReportField(report, "stopAgain") == 0 &&
        !Failed(failures, "KERNEL32.dll!CreateEventW", "create"))
        problems.push_back("a second stop returned 0 as well");
    std::size_t messages = 0;
    for (const auto& event : run.events) {
        if (event.value("event", "") != "message") continue;
        ++messages;
        if (ReportField(event, "result") != 0 || ReportField(event, "out") != nlohmann::json::array({0, 0}))
            problems.push_back("the core's message was answered " + event.dump());
    }
    // More than one answer is refused whatever failed. No answer is refused only if one was
    // expected, nothing failed during the message and at most one call failed in all: a single
    // failure in "startup" does not excuse the silence, two failures do.
    if (messages > 1 || (messages == 0 && report.value("messageExpected", false) &&
                         !FailedInAny(failedIn, {"message"}) && failures.size() <= 1)) {
        problems.push_back("the core's message was answered " + std::to_string(messages) + " times");
    }
}

// A fault of one call costs only its operation: what no failed call touched behaves as in the
// clean run.
void RunJudge::JudgeOperations(const FaultRunResult& run, const std::set<std::string>& failedIn,
                               std::vector<std::string>& problems) const {
    const nlohmann::json& report = run.report;
    // If run never reached its wait, no configuration can be compared; JudgeResults decides
    // whether that was excused.
    if (ReportField(report, "running") != true) return;
    if (!FailedInAny(failedIn, {"startup"})) {
        // The first driver record is the start-up configuration. The test for empty must stay
        // first, since the others index the list.
        const bool right = !run.driver.empty() && run.driver[0].value("valid", false) &&
                           ReportField(run.driver[0], "flag") == kStartFlag &&
                           ReportField(run.driver[0], "domains") == kStartDomains;
        if (!right)
            problems.push_back("the start-up configuration is " +
                               (run.driver.empty() ? std::string("missing") : run.driver[0].dump()));
    }
    for (const SweepNotification& notification : SweepNotifications()) {
        const nlohmann::json* step = Step(run, notification.name);
        const nlohmann::json* cleanStep = Step(clean, notification.name);
        // A step missing from either run, or not delivered, gives nothing to compare.
        if (step == nullptr || cleanStep == nullptr || ReportField((*step), "delivered") != true) continue;
        // The full label is looked up, so a failure in one notification leaves the others under
        // judgement.
        if (failedIn.count(std::string("notify:") + notification.name) != 0) continue;
        // The counters run on through the whole life, so only their difference belongs to this
        // step: 3 before and 4 after is one configuration.
        const long sent = Number(*step, "driverAfter") - Number(*step, "driverBefore");
        const long cleanSent = Number(*cleanStep, "driverAfter") - Number(*cleanStep, "driverBefore");
        if (sent != cleanSent) {
            problems.push_back(std::string("notification \"") + notification.name + "\" configured the driver " +
                               std::to_string(sent) + " times, the clean run " + std::to_string(cleanSent));
            // With a wrong count, the last record may not be the one this step should have made.
            continue;
        }
        if (!notification.check) continue;
        const long after = Number(*step, "driverAfter");
        // driverAfter is a count, so the step's last record stands one below it: after 4 it is
        // driver[3]. A count of 0 or one beyond the records gives null, which is reported below as
        // a wrong configuration.
        const nlohmann::json record =
            after >= 1 && static_cast<std::size_t>(after) <= run.driver.size() ? run.driver[after - 1] : nullptr;
        if (record.is_null() || !record.value("valid", false) || ReportField(record, "flag") != notification.flag ||
            ReportField(record, "domains") != notification.domains) {
            problems.push_back(std::string("check notification \"") + notification.name + "\" configured " +
                               record.dump());
        }
        // The status must equal the flag just configured; a missing status reads as -1.
        if (Number(*step, "status") != notification.flag)
            problems.push_back(std::string("after check notification \"") + notification.name + "\" the status is " +
                               step->value("status", nlohmann::json()).dump());
    }
}

void RunJudge::JudgeLog(const FaultRunResult& run, bool oneCall, const std::set<std::string>& failedIn,
                        std::vector<std::string>& problems) const {
    const std::string& earlier = EarlierLog();
    const std::string mark = ProcessMark(run.processId);
    // A host whose stop could not set the event asks again: two stops log two equal lines.
    const bool askedTwice = run.report.contains("stopAgain");
    static const char kStopLine[] = "KIV2DNS::PluginStop: signal stop";
    bool earlierFound = false;
    bool endedLast = false;
    for (const auto& [name, bytes] : run.logs) {
        const std::string file = Narrow(name);
        if (bytes.find("[0bad.") != std::string::npos) {
            earlierFound = true;
            // The earlier process's lines must stand at the very start, byte for byte, and its
            // mark must not occur again behind them. The first test finds changed or moved lines,
            // the second copies.
            if (bytes.compare(0, earlier.size(), earlier) != 0 ||
                bytes.find("[0bad.", earlier.size()) != std::string::npos) {
                problems.push_back(file + ": the earlier process's lines changed; the file begins\n" +
                                   bytes.substr(0, earlier.size() + 200));
            }
        }
        bool endsInside = false;
        const std::vector<std::string> lines = SplitLines(bytes, endsInside);
        if (endsInside) problems.push_back(file + " ends inside a line: \"" + lines.back() + "\"");
        std::string lastOwn;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.empty()) continue;
            // Exactly one stamp is required: "<line A><line B>" without the break between them
            // still matches kLine but holds two.
            const auto stamps =
                std::distance(std::sregex_iterator(line.begin(), line.end(), kStamp), std::sregex_iterator());
            if (!std::regex_match(line, kLine) || stamps != 1 || line.find_first_of("\r\n") != std::string::npos) {
                // Only neighbours are compared. An equal line carries the same millisecond,
                // process and thread, so it counts as one line written twice, except for the stop
                // line when stop was asked twice.
                problems.push_back(file + " holds a line that is not one whole line: \"" + line + "\"");
            } else if (i > 0 && line == lines[i - 1] && !(askedTwice && line.find(kStopLine) != std::string::npos)) {
                problems.push_back(file + " holds a line twice: \"" + line + "\"");
            }
            // Lines of other processes are passed over, so text behind the plug-in's last line
            // does not hide its marker.
            if (line.find(mark) != std::string::npos) lastOwn = line;
        }
        const std::string ended = "***  LOGGING ENDED  ***";
        // One file whose last own line ends with the marker is enough, as the log may be spread
        // over several files.
        if (lastOwn.size() >= ended.size() && lastOwn.compare(lastOwn.size() - ended.size(), ended.size(), ended) == 0)
            endedLast = true;
    }
    // The checks above hold for every run; those below only where each fault fails one call.
    if (!oneCall) return;
    if (!earlierFound) problems.push_back("the earlier process's lines are gone");
    // After a fault of one call the log goes on: the plug-in's last line is its ended marker,
    // unless the fault hit the log's preparation or came with the end of the log itself.
    bool excused = FailedInAny(failedIn, {"destroy", "unload", "end"});
    // The log is opened and prepared by the export: an allocation that fails there may leave it
    // without a file context, which the log then runs without.
    for (const Failure& failure : FailuresOf(run)) {
        // rfind with position 0 tests for a prefix, so any msvcrt.dll function counts. It excuses
        // the log only if it failed in create: the same failure in "notify" does not.
        const bool preparation =
            kLogPreparation.count(failure.function) != 0 || failure.function.rfind("msvcrt.dll!", 0) == 0;
        if (preparation && PhaseOf(failure.during) == "create") excused = true;
    }
    if (!excused && ReportField(run.report, "object") == true && !endedLast)
        problems.push_back("the log did not go on after the fault: no ended marker as the plug-in's last line");
}

void RunJudge::JudgeResources(const FaultRunResult& run, std::vector<std::string>& problems) const {
    const nlohmann::json& platform = ReportField(run.report, "platform");
    if (platform.is_object()) {
        for (const char* counter : {"liveBlocks", "badFrees", "contextsOpen", "callbacksInFlight"}) {
            // Each counter must be exactly 0; a negative one is reported too.
            if (Number(platform, counter) != 0)
                problems.push_back(std::string("the settings platform counts ") + counter + " " +
                                   platform[counter].dump() + " after destroy");
        }
    }
    const nlohmann::json& handles = ReportField(run.report, "handles");
    const nlohmann::json& cleanHandles = ReportField(clean.report, "handles");
    if (handles.contains("after") && cleanHandles.contains("after")) {
        // Growth is compared, not the totals, which can differ between processes: 100 to 106 here
        // against 90 to 94 in the clean run is 6 against 4, so 2 too many. Holding fewer than the
        // clean run is no problem.
        const long held = Number(handles, "after") - Number(handles, "before");
        const long cleanHeld = Number(cleanHandles, "after") - Number(cleanHandles, "before");
        if (held > cleanHeld)
            problems.push_back("after destroy the process holds " + std::to_string(held - cleanHeld) +
                               " handle values more than after a clean run");
    }
}

}  // namespace fault_sweeps
