/*
 * Starts kiv2faulthost processes side by side, waits for them to end and turns what they left on
 * disk into a FaultRunResult for the caller. In `Run`, `start` prepares a run and puts it on the
 * active list, the loop waits for an end or a timeout, and `finish` collects the files, cleans up
 * and calls `judge`. Results arrive in the order the runs end, not in the order they were given.
 * The host's report and errors lie in the run's temporary folder, so they must be read before that
 * folder is released.
 */
#include "tests/faults/FaultRunner.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/Text.h"
#include "base/UniqueAny.h"
#include "tests/faults/SweepScript.h"
#include "tests/support/BinFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/JsonLines.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestFiles.h"

namespace fault_sweeps {
namespace {

using testing_support::ReadWholeFile;

// A run that has not ended after this long is ended and counts as hung (the host itself gives
// up on any one step after a minute).
constexpr DWORD kRunTimeoutMs = 240000;

const std::wstring kLogFolder = L"Quorvex\\Log\\KIV";

// The process id keeps test processes that run together apart, the serial keeps the runs of one
// process apart: run 3 of process 4120 gets "4120-3".
std::wstring HiveName(unsigned serial) {
    return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial);
}

// Neither result is looked at, so a run that ended before it made its key is cleaned up in the
// same way.
void RemoveHive(const std::wstring& name) {
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\QvFaultSweeps\\" + name).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\QvFaultSweeps\\" + name).c_str());
}

// Every file of a log folder ("...\\Log\\KIV") below the root, wherever the plug-in took its root
// from, by its path below the root; the rotation counter is not a log.
void ReadLogs(const std::wstring& root, const std::wstring& below, std::map<std::wstring, std::string>& logs) {
    // The first call passes an empty `below`, which keeps the recorded paths free of a leading
    // backslash.
    const std::wstring folder = below.empty() ? root : root + L"\\" + below;
    WIN32_FIND_DATAW found;
    const qv::base::UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return;
    // Compares the last seven characters: "Quorvex\Log\KIV" has 15, so the comparison starts at
    // index 8. Folders that do not match are still searched for deeper ones that do.
    const bool logFolder = below.size() >= 7 && below.compare(below.size() - 7, 7, L"Log\\KIV") == 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = below.empty() ? name : below + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ReadLogs(root, path, logs);
        } else if (logFolder && name != L"dns.rotation") {
            logs[path] = ReadWholeFile(folder + L"\\" + name);
        }
    } while (FindNextFileW(search.Get(), &found));
}

std::string FaultsText(const std::vector<FaultOption>& faults) {
    if (faults.empty()) return "no fault";
    std::string text;
    for (const FaultOption& fault : faults) text += (text.empty() ? "" : " ") + fault.Text();
    return text;
}

}  // namespace

// What a run holds while its process lives. `started` is the tick count the time limit is measured
// from.
struct FaultRunner::Active {
    FaultRunResult result;
    std::unique_ptr<testing_support::TemporaryFolder> folder;
    std::wstring hive;
    std::wstring root, state, output, errors;
    qv::base::UniqueHandle process;
    ULONGLONG started = 0;
};

// At least 1, since with 0 the loop in `Run` would start nothing and never end; at most 60, which
// stays below the 64 handles WaitForMultipleObjects accepts.
FaultRunner::FaultRunner(std::size_t parallel, DWORD level)
    : parallel(std::max<std::size_t>(1, std::min<std::size_t>(parallel, 60))), level(level) {}

// Half the processors, held between 2 and 8: 2 processors give 2, 12 give 6 and 32 give 8.
std::size_t FaultRunner::DefaultParallel() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return std::clamp<std::size_t>(system.dwNumberOfProcessors / 2, 2, 8);
}

// `Run` calls the callback before it returns, so `one` is filled by then.
FaultRunResult FaultRunner::RunOne(const std::vector<FaultOption>& faults) {
    FaultRunResult one;
    FaultRunner single(1, level);
    single.Run({faults}, [&one](const FaultRunResult& result) { one = result; });
    return one;
}

void FaultRunner::Run(const std::vector<std::vector<FaultOption>>& runs,
                      const std::function<void(const FaultRunResult&)>& judge) {
    // Static, so that the numbers go on across all runners of the process, including those RunOne
    // makes; starting over would reuse the key names.
    static std::atomic<unsigned> serial{0};
    std::vector<std::unique_ptr<Active>> active;
    std::size_t next = 0;

    // A run that cannot be started is still judged, with exit code -1, a null report and the
    // reason in `errors`, and never joins the active list.
    auto start = [&](const std::vector<FaultOption>& faults) {
        auto run = std::make_unique<Active>();
        run->result.faults = faults;
        run->result.name = FaultsText(faults);
        run->hive = HiveName(++serial);
        run->folder = std::make_unique<testing_support::TemporaryFolder>(L"qv-fault");
        run->root = run->folder->Folder(L"root");
        run->state = run->folder->Folder(L"state");
        run->output = run->folder->Path() + L"\\report.txt";
        run->errors = run->folder->Path() + L"\\errors.txt";
        const std::wstring logFolder = run->root + L"\\" + kLogFolder;
        if (!testing_support::CreateDirectories(logFolder) ||
            !testing_support::WriteWholeFile(logFolder + L"\\dns.log", EarlierLog())) {
            run->result.errors = "cannot prepare the run's log folder";
            judge(run->result);
            return;
        }
        std::wstring line = L"\"" + testing_support::BinDirectory() + L"\\kiv2faulthost.exe\" --root \"" + run->root +
                            L"\" --state \"" + run->state + L"\" --hive " + run->hive + L" --level " +
                            std::to_wstring(level);
        for (const FaultOption& fault : faults) line += L" --fault " + qv::base::Utf8ToUtf16Replacing(fault.Text());

        // The output goes to files, so nothing has to drain a pipe while several hosts write.
        const qv::base::UniqueFileHandle output = testing_support::ChildOutputFile(run->output);
        const qv::base::UniqueFileHandle errors = testing_support::ChildOutputFile(run->errors);
        testing_support::StartedChild child;
        if (output && errors) {
            testing_support::ChildStart how;
            how.output = output.Get();
            how.errors = errors.Get();
            child = testing_support::StartChild(line, how);
        }
        if (!child.process) {
            const DWORD error = output && errors ? child.error : GetLastError();
            run->result.errors = "cannot start kiv2faulthost.exe (error " + std::to_string(error) + ")";
            judge(run->result);
            return;
        }
        run->process = std::move(child.process);
        run->result.processId = child.processId;
        run->started = GetTickCount64();
        active.push_back(std::move(run));
    };

    auto finish = [&](std::unique_ptr<Active> run, bool timedOut) {
        DWORD code = static_cast<DWORD>(-1);
        if (timedOut) {
            TerminateProcess(run->process.Get(), 99);
            // TerminateProcess only asks for the end; the files are read and the folder is removed
            // after the process is gone, or after ten seconds.
            WaitForSingleObject(run->process.Get(), 10000);
        } else {
            GetExitCodeProcess(run->process.Get(), &code);
        }
        FaultRunResult& result = run->result;
        result.exitCode = timedOut ? -1 : static_cast<int>(code);
        result.errors = ReadWholeFile(run->errors) + (timedOut ? "\n(ended: no end after four minutes)" : "");
        const std::string output = ReadWholeFile(run->output);
        // Finds the start of the line that holds the last object, even when that object is nested.
        // In `note`, a newline and `{"a":{}}`, the last opening brace is at index 10 and the
        // newline before it at 4, so parsing starts at 5.
        const std::size_t last = output.find_last_of('{', output.find_last_of('}'));
        const std::size_t lineStart = output.rfind('\n', last == std::string::npos ? 0 : last);
        if (last != std::string::npos) {
            result.report = nlohmann::json::parse(output.substr(lineStart == std::string::npos ? 0 : lineStart + 1),
                                                  nullptr, false);
            // A parse that fails gives a discarded value instead of an exception; it becomes null,
            // the same as no report.
            if (result.report.is_discarded()) result.report = nullptr;
        }
        ReadLogs(run->root, std::wstring(), result.logs);
        result.driver = testing_support::ReadJsonLines(run->state + L"\\driver.jsonl");
        result.events = testing_support::ReadJsonLines(run->state + L"\\events.jsonl");
        RemoveHive(run->hive);
        // The process handle is closed and the folder released before `judge`, which has to work
        // from the result alone.
        run->process.Reset();
        run->folder.reset();
        judge(result);
    };

    while (next < runs.size() || !active.empty()) {
        while (next < runs.size() && active.size() < parallel) start(runs[next++]);
        // Happens when none of the runs just tried could be started; there is no handle to wait
        // for, and the loop goes on with the next runs or ends.
        if (active.empty()) continue;
        std::vector<HANDLE> handles;
        for (const auto& run : active) handles.push_back(run->process.Get());
        // Wakes after a second at the latest, so that the time limit is checked even when no host
        // ends.
        const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 1000);
        if (woke >= WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + handles.size()) {
            // `handles` was built in the order of `active`, so the index fits both. The list is
            // rebuilt on the next pass, after the erase has shifted the positions.
            auto ended = std::move(active[woke - WAIT_OBJECT_0]);
            active.erase(active.begin() + (woke - WAIT_OBJECT_0));
            finish(std::move(ended), false);
            continue;
        }
        const ULONGLONG now = GetTickCount64();
        for (std::size_t i = 0; i < active.size(); ++i) {
            if (now - active[i]->started <= kRunTimeoutMs) continue;
            auto late = std::move(active[i]);
            active.erase(active.begin() + i);
            finish(std::move(late), true);
            // The erase has moved the later entries, so one late run is ended per pass and another
            // is found on a following one.
            break;
        }
    }
}

}  // namespace fault_sweeps
