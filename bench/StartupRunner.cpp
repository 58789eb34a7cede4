/*
 * Each run starts one kiv2host process, waits for its end and parses the timing line out of its
 * output file. The control file and the command line carry the same event name, and the control
 * file is written before the host starts. Success needs both exit code 0 and a complete timing
 * line.
 */
#include "bench/StartupRunner.h"

#include <cstdio>
#include <sstream>

#include "base/Text.h"
#include "tests/support/PluginProcess.h"
#include "tests/support/TestFiles.h"

namespace startup_bench {
namespace {

// The host's line "timing: load-us=<n> export-us=<n> initialize-us=<n> run-us=<n>".
bool ParseTiming(const std::string& output, StartupSample& sample) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // A partial match may already have changed some fields, so the sample counts only after
        // true is returned.
        if (std::sscanf(line.c_str(), "timing: load-us=%lf export-us=%lf initialize-us=%lf run-us=%lf", &sample.load,
                        &sample.exportCall, &sample.initialize, &sample.run) == 4)
            return sample.load >= 0 && sample.exportCall >= 0 && sample.initialize >= 0 && sample.run >= 0;
    }
    return false;
}

}  // namespace

bool StartupRunner::Run(const std::wstring& dll, bool markPhases, StartupSample& sample) {
    // Raised before anything can fail, so a failed run's names are not reused: the third run of
    // process 120 uses Local\kiv2-startup-bench-120-3 and host-3.txt.
    ++runs;
    const std::wstring event =
        L"Local\\kiv2-startup-bench-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(runs);
    if (!state.WriteControl({{"core", {{"configuredEvent", qv::base::Utf16ToUtf8(event)}}}})) {
        std::fprintf(stderr, "startup_bench: cannot write the stand-ins' control file\n");
        return false;
    }
    const std::wstring output = state.File(L"host-" + std::to_wstring(runs) + L".txt");
    testing_support::HostProcess host(testing_support::BinDirectory() + L"\\kiv2host.exe", dll);
    const std::wstring options = L"--configured-event " + event + (markPhases ? L" --mark-phases" : L"");
    if (!host.Start(options, output)) {
        std::fprintf(stderr, "startup_bench: cannot start kiv2host (error %lu)\n", GetLastError());
        return false;
    }
    sample.processId = host.ProcessId();
    const int exitCode = host.Wait(120000);
    const std::string text = testing_support::ReadWholeFile(output);
    if (exitCode != 0 || !ParseTiming(text, sample)) {
        std::fprintf(stderr, "startup_bench: kiv2host with %ls ended with %d:\n%s\n", dll.c_str(), exitCode,
                     text.c_str());
        return false;
    }
    // Only success gets here; a failed run leaves its output file.
    DeleteFileW(output.c_str());
    return true;
}

}  // namespace startup_bench
