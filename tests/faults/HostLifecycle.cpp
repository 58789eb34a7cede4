#include "tests/faults/HostLifecycle.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <utility>

#include "base/Text.h"
#include "host/HostText.h"
#include "host/ProcessFootprint.h"
#include "platform/KPApi.h"
#include "standins/probe/KpapiStandinProbe.h"
#include "tests/faults/SweepScript.h"
#include "tests/support/TestFiles.h"

namespace fault_sweeps {
namespace {

using testing_support::ImportFaults;

// PluginMain's wait for the stop event, seen from the plug-in's own import: the run thread that
// waits without a time limit has finished its start-up.
decltype(&WaitForSingleObject) g_wait = nullptr;
// Written by CreateThread while the run thread is still suspended, and compared in ObservedWait.
DWORD g_runThreadId = 0;
// A manual-reset event: once the run thread has reached its wait it stays set, even if Startup
// begins to wait later.
HANDLE g_runWaiting = nullptr;

// The signal goes out just before the wait begins, and the call then goes on to whatever Replace
// returned. Waits with a limit, and those of other threads, pass through without a signal.
DWORD WINAPI ObservedWait(HANDLE handle, DWORD milliseconds) {
    if (milliseconds == INFINITE && GetCurrentThreadId() == g_runThreadId) SetEvent(g_runWaiting);
    return g_wait(handle, milliseconds);
}

// The plug-in's own abort: the process ends as it would, but first the standard error says where
// from and which calls had failed, since no report follows.
const testing_support::ImportFaults* g_imports = nullptr;

// Takes the place of the plug-in's `abort` import. The return address has to be read in this very
// function, and it is printed relative to the module's base so that it means the same wherever the
// library was loaded.
[[noreturn]] void ObservedAbort() {
    const auto module = reinterpret_cast<std::uintptr_t>(g_imports != nullptr ? g_imports->Module() : nullptr);
    std::fprintf(stderr, "abort: from the plug-in at +0x%lx on thread %lu\n",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) - module),
                 static_cast<unsigned long>(GetCurrentThreadId()));
    if (g_imports != nullptr) {
        for (const auto& failed : g_imports->Failures()) {
            std::fprintf(stderr, "failed: %s!%s call %lu at +0x%lx\n", failed.dll.c_str(), failed.function.c_str(),
                         failed.call, static_cast<unsigned long>(failed.caller));
        }
    }
    std::fflush(stderr);
    // Ends the process without exit handlers or library detach code, which is why the standard
    // error is flushed first. The exit code kAborted tells this end from others.
    TerminateProcess(GetCurrentProcess(), HostLifecycle::kAborted);
    for (;;) Sleep(INFINITE);
}

// The same DLL!FUNCTION form that a fault's text uses; it is also the key of the call counts in
// the report.
std::string Name(const ImportFaults::CallCount& count) { return count.dll + "!" + count.function; }

// A function missing from a snapshot counts as 0, so one that shows up later is counted from zero.
unsigned long CountOf(const std::vector<ImportFaults::CallCount>& counts, const std::string& name) {
    for (const auto& count : counts) {
        if (Name(count) == name) return count.calls;
    }
    return 0;
}

// The value is cut to the 32 bits of an unsigned long, enough for an offset within a module; "0x",
// eight digits and the end mark need 11 of the 16 characters.
std::string Hex(std::uintptr_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

// Complete lines only: a writer may be in the middle of the last one.
std::vector<nlohmann::json> Records(const std::wstring& path) {
    std::vector<nlohmann::json> records;
    const std::string text = testing_support::ReadWholeFile(path);
    std::size_t start = 0;
    // Text after the last newline is never parsed; a record still being written is picked up by a
    // later call, once its newline is there.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        nlohmann::json record = nlohmann::json::parse(text.substr(start, end - start), nullptr, false);
        if (!record.is_discarded()) records.push_back(std::move(record));
    }
    return records;
}

// Reads the whole file again on every call, so a caller that polls sees the records added
// meanwhile.
std::size_t EventCount(const std::wstring& state, const char* kind) {
    std::size_t count = 0;
    for (const auto& record : Records(state + L"\\events.jsonl")) {
        if (record.value("event", "") == kind) ++count;
    }
    return count;
}

// Waits, a few milliseconds at a time, until `done` holds; false after kHangMs.
template <typename Condition>
bool WaitUntil(Condition done) {
    // The condition is tested before the first sleep, so one that already holds costs no delay.
    const ULONGLONG until = GetTickCount64() + HostLifecycle::kHangMs;
    while (!done()) {
        if (GetTickCount64() > until) return false;
        Sleep(2);
    }
    return true;
}

// With the default of 0 this only asks for the present state; with a time it waits that long for
// the end.
bool ThreadEnded(HANDLE thread, DWORD milliseconds = 0) {
    return WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace

HostLifecycle::HostLifecycle(std::wstring plugin, std::wstring state, std::vector<FaultOption> faults)
    : plugin(std::move(plugin)), state(std::move(state)), faults(std::move(faults)) {
    // The results start as null, so a report of a life cut short still has these keys, and null
    // there means the step was not reached.
    report = {
        {"object", nullptr}, {"initialize", nullptr},           {"run", nullptr}, {"stop", nullptr}, {"hang", nullptr},
        {"running", false},  {"steps", nlohmann::json::array()}};
    nlohmann::json texts = nlohmann::json::array();
    // The parameter of the same name has been moved from by now, so the texts must come from the
    // member.
    for (const FaultOption& fault : this->faults) texts.push_back(fault.Text());
    report["faults"] = texts;
}

bool HostLifecycle::Load(std::string& problem) {
    // The process id keeps hosts that run at the same time from releasing each other's message.
    messageEventName = L"Local\\qv-fault-message-" + std::to_wstring(GetCurrentProcessId());
    messageEvent = CreateEventW(nullptr, TRUE, FALSE, messageEventName.c_str());
    g_runWaiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // One delivery thread: the notifications arrive in the order sent, one at a time.
    const nlohmann::json control = {
        {"kpapi", {{"deliveryThreads", 1}}},
        {"core",
         {{"messages", nlohmann::json::array({{{"seqId", 7},
                                               {"code", 5},
                                               {"size", 16},
                                               {"awaitEvent", qv::base::Utf16ToUtf8(messageEventName)}}})}}}};
    if (!messageEvent || !g_runWaiting ||
        !testing_support::WriteFileAtomically(state + L"\\settings.json", kStartSettings) ||
        !testing_support::WriteFileAtomically(state + L"\\control.json", control.dump())) {
        problem = "cannot prepare the stand-ins' state folder or the host's events";
        return false;
    }

    module = LoadLibraryW(plugin.c_str());
    if (module == nullptr) {
        problem = "cannot load " + qv::base::Utf16ToUtf8(plugin) + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    imports = new ImportFaults(module);
    if (!imports->Ready()) {
        problem = "cannot read the plug-in's import table";
        return false;
    }
    // Counting starts here, after LoadLibraryW has returned, so calls made while the library was
    // loading are in no count and cannot be failed.
    imports->CountAll();
    report["covered"] = imports->CoveredImports();
    // Set before `abort` is replaced, so that ObservedAbort can list the failed calls from its
    // first use.
    g_imports = imports;
    imports->Replace("msvcrt.dll", "abort", &ObservedAbort);
    g_wait = imports->Replace("KERNEL32.dll", "WaitForSingleObject", &ObservedWait);
    // Without this hook Startup could not tell a run that waits for its stop event from one still
    // starting up.
    if (g_wait == nullptr) {
        problem = "the plug-in does not wait through WaitForSingleObject";
        return false;
    }
    // Faults counted from the load are armed now. Those counted from a phase are only counted for
    // now, which also shows that a wrapper exists, and Begin arms them; a fault that cannot be
    // placed is thus refused before the plug-in is used.
    for (const FaultOption& fault : faults) {
        const bool placed = fault.phaseRelative
                                ? imports->Count(fault.dll.c_str(), fault.function.c_str())
                                : imports->Fail(fault.dll.c_str(), fault.function.c_str(),
                                                ImportFaults::Plan::Range(fault.first, fault.last, fault.error));
        if (!placed) {
            problem = "no wrapper can fail " + fault.dll + "!" + fault.function +
                      " in the plug-in (not imported, or "
                      "not among the covered imports)";
            return false;
        }
    }
    // Measured after the host's own events were made, so that these do not show as a difference
    // from the "after" value that Destroy stores.
    report["handles"] = {{"before", MeasureProcessFootprint().nextHandle}};
    return true;
}

// The phase's snapshot, then the faults counted from its start.
void HostLifecycle::Begin(LifecyclePhase phase) {
    Mark(PhaseName(phase));
    for (const FaultOption& fault : faults) {
        if (!fault.phaseRelative || fault.phase != phase) continue;
        const unsigned long before = imports->Calls(fault.dll.c_str(), fault.function.c_str());
        // Turns numbers within the phase into numbers since the load: with 12 calls made so far,
        // 1-3 becomes 13 to 15. kLasting is the largest value and is passed on as it is, since
        // adding to it would wrap to a small number.
        const unsigned long last = fault.last == FaultOption::kLasting ? fault.last : before + fault.last;
        imports->Fail(fault.dll.c_str(), fault.function.c_str(),
                      ImportFaults::Plan::Range(before + fault.first, last, fault.error));
    }
}

// Each step is also told on the standard error as it begins, so that a run that ends early shows
// where.
void HostLifecycle::Mark(const std::string& label) {
    std::fprintf(stderr, "%s\n", label.c_str());
    std::fflush(stderr);
    snapshots.push_back({label, imports->Counts()});
}

// Returns false so that a step can record the hang and leave in one statement.
bool HostLifecycle::Hang(const std::string& where) {
    report["hang"] = where;
    return false;
}

// Without an object there is nothing to initialize or destroy, and an initialize that does not
// answer 0 leads straight to Destroy. After a hang neither Destroy nor Unload runs, because the
// run thread may still be executing the plug-in's code. Finish comes in every case, so that the
// counts reach the report.
void HostLifecycle::Run() {
    Create();
    if (table.object != nullptr) {
        Initialize();
        if (report["initialize"] == 0) {
            if (Startup()) {
                Notify();
                if (!Hung()) Message();
                if (!Hung()) Stop();
            }
        }
        if (!Hung()) Destroy();
    }
    if (!Hung()) Unload();
    Finish();
}

void HostLifecycle::Create() {
    Begin(LifecyclePhase::Create);
    auto create = reinterpret_cast<HosterCreateContextEntry>(
        reinterpret_cast<void*>(GetProcAddress(module, kHosterCreateContextExport)));
    // A missing export leaves "object" null in the report, while a wrong answer makes it false.
    if (create == nullptr) return;
    void* answer = create(&table, sizeof table);
    report["object"] = answer == &table && table.object != nullptr;
}

void HostLifecycle::Initialize() {
    Begin(LifecyclePhase::Initialize);
    host.hostContext = &hostText;
    host.getText = HostGetText;
    host.freeText = HostFreeText;
    report["initialize"] = table.initialize(table.object, &host);
}

// The result goes into a member, not the thread's exit code; Stop reads it after the thread has
// ended.
DWORD WINAPI HostLifecycle::RunEntry(void* self) {
    auto* lifecycle = static_cast<HostLifecycle*>(self);
    lifecycle->runResult = lifecycle->table.run(lifecycle->table.object, 0);
    return 0;
}

// Until run waits for the stop event (or has ended), and the platform has delivered the
// connection callback of a context the plug-in opened.
bool HostLifecycle::Startup() {
    Begin(LifecyclePhase::Startup);
    // Started suspended so that the thread id is stored before the plug-in runs. Otherwise
    // ObservedWait might still compare with 0 and miss the one wait Startup depends on.
    runThread = CreateThread(nullptr, 0, RunEntry, this, CREATE_SUSPENDED, &g_runThreadId);
    if (runThread == nullptr) return Hang("startup: cannot start the run thread");
    ResumeThread(runThread);
    HANDLE waits[2] = {g_runWaiting, runThread};
    if (WaitForMultipleObjects(2, waits, FALSE, kHangMs) == WAIT_TIMEOUT) return Hang("startup");
    // The run may have ended by itself instead of reaching its wait. That is no hang: the report
    // says false and Notify then sends nothing.
    report["running"] = !ThreadEnded(runThread);
    // With no readable counters or no open context there is no callback to wait for. Otherwise the
    // connection callback must be counted first, or SendNotification could take it for the
    // delivery of the first notification.
    if (!WaitUntil([this] {
            nlohmann::json counters;
            return !PlatformCounters(counters) || counters["contextsOpen"] == 0 || counters["delivered"] >= 1;
        })) {
        return Hang("startup: connection callback");
    }
    return true;
}

void HostLifecycle::Notify() {
    Begin(LifecyclePhase::Notify);
    nlohmann::json counters;
    // Leaves "steps" empty when no one could receive a notification.
    if (report["running"] != true || !PlatformCounters(counters) || counters["contextsOpen"] == 0) return;
    const auto& notifications = SweepNotifications();
    for (std::size_t i = 0; i < notifications.size() && !Hung(); ++i) SendNotification(notifications[i], i);
}

void HostLifecycle::SendNotification(const SweepNotification& notification, std::size_t index) {
    Mark(std::string("notify:") + notification.name);
    HMODULE platform = GetModuleHandleW(L"kpapi32.dll");
    auto setInt = reinterpret_cast<decltype(&QVKP_SetSettingInt)>(
        reinterpret_cast<void*>(GetProcAddress(platform, "QVKP_SetSettingInt")));
    auto getInt = reinterpret_cast<decltype(&QVKP_GetSettingInt)>(
        reinterpret_cast<void*>(GetProcAddress(platform, "QVKP_GetSettingInt")));
    nlohmann::json counters;
    PlatformCounters(counters);
    // Read before the file is dropped, so that a quick delivery is not missed: from 1 delivered,
    // the wait below ends at 2.
    const long delivered = counters["delivered"];
    nlohmann::json step = {
        {"name", notification.name}, {"driverBefore", Records(state + L"\\driver.jsonl").size()}, {"delivered", false}};
    // Puts a known value in place before the check, so that the status read afterwards shows
    // whether it was changed.
    if (notification.check && setInt != nullptr) setInt(kStatusSetting, kStatusBeforeCheck);

    // The index keeps the names apart and in order. The ending ".null" tells a notification
    // without text from one whose text is empty, as both files have no content.
    wchar_t file[64];
    std::swprintf(file, 64, L"\\notify-%02u%ls", static_cast<unsigned>(index), notification.text ? L"" : L".null");
    if (!testing_support::WriteFileAtomically(state + file, notification.text ? notification.text : "")) {
        Hang(std::string("notify: cannot drop ") + notification.name);
        return;
    }
    // A plug-in that ended its run meanwhile (its stop event could not be waited on) takes no
    // notification.
    if (!WaitUntil([&] {
            return (PlatformCounters(counters) && counters["delivered"] > delivered) || ThreadEnded(runThread);
        })) {
        Hang(std::string("notify:") + notification.name);
        return;
    }
    // `counters` still holds what the wait read last, which tells a delivery from a run that
    // ended. The undelivered step is reported too, with "delivered" false.
    if (!(counters["delivered"] > delivered)) {
        report["steps"].push_back(step);
        return;
    }
    step["delivered"] = true;
    step["driverAfter"] = Records(state + L"\\driver.jsonl").size();
    std::int32_t status = -1;
    // The key is left out when the setting cannot be read, so a missing status is not mistaken for
    // a value.
    if (notification.check && getInt != nullptr && getInt(kStatusSetting, &status) == 0) step["status"] = status;
    report["steps"].push_back(step);
}

// The core's message, sent now; it is answered once the plug-in's callback has returned.
void HostLifecycle::Message() {
    Begin(LifecyclePhase::Message);
    report["registered"] = EventCount(state, "register") > 0;
    // Only a plug-in still running keeps its registration until the message comes.
    report["messageExpected"] = report["registered"] == true && !ThreadEnded(runThread);
    // Without a registration no message will come, and waiting for it would end as a false hang.
    if (report["registered"] != true) return;
    SetEvent(messageEvent);
    // A run that has ended has removed its registration, and with it the message. A run that ends
    // at once (without a stop event) may do so after the message was sent and before the core's
    // thread delivered it: whether it was still running is known only once the wait is over.
    if (!WaitUntil([this] { return EventCount(state, "message") > 0 || ThreadEnded(runThread); })) Hang("message");
    // A message that was recorded keeps the expectation even if the run ended right after it.
    if (EventCount(state, "message") == 0 && ThreadEnded(runThread)) report["messageExpected"] = false;
}

void HostLifecycle::Stop() {
    Begin(LifecyclePhase::Stop);
    report["stop"] = table.stop(table.object);
    // A stop that could not set the event says so; a host asks again.
    if (report["stop"] == 0) report["stopAgain"] = table.stop(table.object);
    // The thread handle is closed and `runResult` read only once the thread has ended; after a
    // hang both are left alone, as the thread may still write the result.
    if (!ThreadEnded(runThread, kHangMs)) {
        Hang("stop");
        return;
    }
    report["run"] = runResult;
    CloseHandle(runThread);
    runThread = nullptr;
}

void HostLifecycle::Destroy() {
    Begin(LifecyclePhase::Destroy);
    table.destroy(table.object);
    // Taken after the object is gone but with the library still loaded, the same state as for
    // "before".
    report["handles"]["after"] = MeasureProcessFootprint().nextHandle;
    nlohmann::json counters;
    report["platform"] = PlatformCounters(counters) ? counters : nlohmann::json();
}

void HostLifecycle::Unload() {
    Begin(LifecyclePhase::Unload);
    // When this drops the last reference, the library's detach code runs here, and its calls count
    // towards the unload phase.
    FreeLibrary(module);
}

// The calls of each phase (and of each notification step), and where each failed call happened.
void HostLifecycle::Finish() {
    // Closes the last phase: a phase is the span between two snapshots, so n snapshots give n - 1
    // phases.
    Mark("end");
    nlohmann::json phases = nlohmann::json::array();
    for (std::size_t i = 0; i + 1 < snapshots.size(); ++i) {
        nlohmann::json calls = nlohmann::json::object();
        for (const auto& count : snapshots[i + 1].counts) {
            // The counts run on from the load, so 12 calls at one snapshot and 15 at the next make
            // 3 in between. Functions without calls in a phase are left out of it.
            const unsigned long made = count.calls - CountOf(snapshots[i].counts, Name(count));
            if (made != 0) calls[Name(count)] = made;
        }
        phases.push_back({{"phase", snapshots[i].label}, {"calls", calls}});
    }
    report["phases"] = phases;

    nlohmann::json failures = nlohmann::json::array();
    for (const ImportFaults::FailedCall& failed : imports->Failures()) {
        const std::string name = failed.dll + "!" + failed.function;
        std::string where = "end";
        for (std::size_t i = 1; i < snapshots.size(); ++i) {
            // The first snapshot whose count reaches the failed call closes the phase it fell in.
            // With 4 calls at "startup", 6 at "notify" and 9 at "end", call 7 is first covered by
            // "end" and so belongs to "notify". A call beyond the last snapshot keeps "end".
            if (failed.call <= CountOf(snapshots[i].counts, name)) {
                where = snapshots[i - 1].label;
                break;
            }
        }
        failures.push_back({{"function", name},
                            {"call", failed.call},
                            {"error", failed.error},
                            {"during", where},
                            {"caller", Hex(failed.caller)},
                            {"inPlugin", failed.inModule}});
    }
    report["failures"] = failures;
    report["failureCount"] = imports->FailureCount();
}

// False leaves `counters` as it was, so callers test the answer before they rely on the values.
bool HostLifecycle::PlatformCounters(nlohmann::json& counters) const {
    KpapiStandinCounters live{};
    if (!readKpapiStandinCounters(live)) return false;
    counters = {{"liveBlocks", live.liveBlocks},
                {"badFrees", live.badFrees},
                {"contextsOpen", live.contextsOpen},
                {"callbacksInFlight", live.callbacksInFlight},
                {"delivered", live.callbacksDelivered}};
    return true;
}

}  // namespace fault_sweeps
