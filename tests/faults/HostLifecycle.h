#pragma once
// One life of the real plug-in in the fault host, with chosen imports failing: load, create,
// initialize, run until it waits, the notifications of the sweep script, a core message, stop,
// destroy, FreeLibrary. Each phase starts with a snapshot of the calls counted so far, so that the
// report shows the calls of each function per phase and where each failed call happened.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/HosterPlugin.h"
#include "tests/faults/FaultOption.h"
#include "tests/faults/LifecyclePhase.h"
#include "tests/support/ImportFaults.h"

namespace fault_sweeps {

class HostLifecycle {
public:
    // Exit codes of the host besides 0 (the lifecycle ran; the report says how).
    static constexpr int kBadArguments = 2;
    static constexpr int kSetupFailed = 3;
    static constexpr int kHang = 4;
    static constexpr int kAborted = 5;  // the plug-in called abort
    // How long any one step may take before the run counts as hung.
    static constexpr DWORD kHangMs = 60000;

    HostLifecycle(std::wstring plugin, std::wstring state, std::vector<FaultOption> faults);
    HostLifecycle(const HostLifecycle&) = delete;
    HostLifecycle& operator=(const HostLifecycle&) = delete;

    // Loads the plug-in and installs the counting wrappers and the faults; false with `problem`
    // when the plug-in cannot be loaded or a fault names a function no wrapper can fail in it.
    bool Load(std::string& problem);
    // The rest of the life. A step that hangs ends it with `hang` in the report.
    void Run();
    const nlohmann::json& Report() const { return report; }
    bool Hung() const { return !report["hang"].is_null(); }

private:
    struct Snapshot {
        std::string label;  // phase, or phase:step
        std::vector<testing_support::ImportFaults::CallCount> counts;
    };

    void Begin(LifecyclePhase phase);
    void Mark(const std::string& label);
    bool Hang(const std::string& where);
    void Create();
    void Initialize();
    bool Startup();
    void Notify();
    void SendNotification(const struct SweepNotification& notification, std::size_t index);
    void Message();
    void Stop();
    void Destroy();
    void Unload();
    void Finish();
    bool PlatformCounters(nlohmann::json& counters) const;

    std::wstring plugin;
    std::wstring state;
    std::vector<FaultOption> faults;
    nlohmann::json report;
    HMODULE module = nullptr;
    // Never deleted: the wrappers stay in the plug-in's table while the process ends, so that the
    // faults of the last phase reach its unload.
    testing_support::ImportFaults* imports = nullptr;
    HosterPluginContext table{};
    HosterInterface host{};
    std::wstring hostText = L"kiv2faulthost";
    HANDLE runThread = nullptr;
    std::int32_t runResult = -1;
    std::vector<Snapshot> snapshots;
    std::wstring messageEventName;
    HANDLE messageEvent = nullptr;

    static DWORD WINAPI RunEntry(void* self);
};

}  // namespace fault_sweeps
