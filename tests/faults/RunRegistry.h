#pragma once
// The registry of one fault-host run: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER of this process
// become two fresh keys below the real HKEY_CURRENT_USER, so that the log's root and level and the
// closed libraries' locations that the plug-in reads are the run's own, and runs at the same time
// share nothing. The keys are removed at the end.
#include <windows.h>

#include <string>

#include "base/UniqueAny.h"

namespace fault_sweeps {

class RunRegistry {
public:
    // Below HKEY_CURRENT_USER\<keyPath>, which must not exist yet.
    explicit RunRegistry(std::wstring keyPath);
    ~RunRegistry();
    RunRegistry(const RunRegistry&) = delete;
    RunRegistry& operator=(const RunRegistry&) = delete;

    // False when the keys could not be made.
    bool Ready() const { return machine && user; }

    // Values below the private machine or user hive (before or after Override).
    bool SetMachineString(const std::wstring& key, const wchar_t* name, const std::wstring& text);
    bool SetMachineDword(const std::wstring& key, const wchar_t* name, DWORD value);
    bool SetUserString(const std::wstring& key, const wchar_t* name, const std::wstring& text);
    // From here on this process's predefined keys are the private ones. False when either fails.
    bool Override();

private:
    std::wstring keyPath;
    qv::base::UniqueRegistryKey machine;
    qv::base::UniqueRegistryKey user;
    bool overridden = false;
};

}  // namespace fault_sweeps
