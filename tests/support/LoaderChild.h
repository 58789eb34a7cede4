#pragma once
// A child program whose unix environment is the test's choice. Under Wine a Windows program that
// CreateProcessW starts gets the unix environment of its parent, whatever environment block it is
// given, and the platform reads some settings from that environment only (the time zone from TZ).
// A unix program started the same way gets the block as its environment: so the child is started
// through Wine's own loader, which then runs it as a Windows program of the same prefix. Such a
// start hands back no process handle, so the child meets the test at a gate: it names its process
// id and waits until the test has opened its process, then runs with its output in a file.
#include <windows.h>

#include <string>
#include <vector>

#include "base/UniqueAny.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

namespace testing_support {

class LoaderChild {
public:
    LoaderChild();
    LoaderChild(const LoaderChild&) = delete;
    LoaderChild& operator=(const LoaderChild&) = delete;

    // The unix path of Wine's loader; empty, with the reason in `why`, where there is none to start
    // through (not under Wine, or no loader named in WINELOADER).
    static std::wstring Loader(std::string* why);

    // Runs `program` (a Windows path) to its end, at most `timeoutMs` after it reached the gate,
    // with the gate's arguments (see MeetGate) before `arguments`, in this process's environment
    // changed by `changes` ("NAME=value"). The output is what the child wrote after the gate.
    ChildResult Run(const std::wstring& program, const std::wstring& arguments,
                    const std::vector<std::wstring>& changes, DWORD timeoutMs);

    // In the child: when argv[first] is "--gate", reports this process at the gate named by the
    // next three arguments, waits for the test, sends the standard output and error to the file
    // the gate names and moves `first` past them. False when the gate is given but cannot be met.
    static bool MeetGate(int argc, wchar_t** argv, int& first);

private:
    TemporaryFolder folder;
    std::wstring readyName, goName, report;
    qv::base::UniqueHandle ready, go;
};

}  // namespace testing_support
