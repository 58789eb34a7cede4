#include "bench/StartupInstallation.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/StartupSettings.h"
#include "dns/SettingNames.h"
#include "tests/support/BinFolders.h"

namespace startup_bench {
namespace {

constexpr wchar_t kLibraryKey[] = L"SOFTWARE\\Quorvex\\ZRB\\Delay loading\\1400";
constexpr wchar_t kLoggingKey[] = L"SOFTWARE\\Quorvex\\ZRB\\Logging";

// The plug-in's log folder in the machine root of this prefix.
std::wstring PluginLogFolder() {
    wchar_t data[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return std::wstring(data, length) + L"\\Quorvex\\Log\\KIV";
}

}  // namespace

StartupInstallation::StartupInstallation() : registry(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY), state(L"startup-bench") {}

bool StartupInstallation::Prepare() {
    const std::wstring standins = testing_support::StandinDirectory();
    bool ready = state.Ready() && registry.SetString(kLibraryKey, L"kiv2_api32.dll", standins + L"\\kiv2_api32.dll") &&
                 registry.SetString(kLibraryKey, L"kpapi32.dll", standins + L"\\kpapi32.dll");
    // The configuration keys exist, as an installation that configures its logs has them, but
    // hold no level: each of the plug-in's reads goes through all three.
    for (const std::wstring& key :
         {std::wstring(kLoggingKey), std::wstring(kLoggingKey) + L"\\KIV", std::wstring(kLoggingKey) + L"\\KIV\\dns"}) {
        ready = ready && registry.MakeKey(key);
        registry.Remove(key, L"LogLevel");
    }
    const std::wstring logs = PluginLogFolder();
    if (!logs.empty()) {
        for (const wchar_t* name : {L"dns.log", L"dns.1.log", L"dns.2.log"}) DeleteFileW((logs + L"\\" + name).c_str());
    }
    const nlohmann::json settings = {{kiv2::um::kIsolationEnabledSetting, kIsolation},
                                     {kiv2::um::kIsolationDomainsSetting, Domains()}};
    ready = ready && state.WriteSettings(settings);
    if (!ready) std::fprintf(stderr, "startup_bench: cannot prepare the registry or the stand-ins' state\n");
    return ready;
}

}  // namespace startup_bench
