// The real plug-in in the stand-in host, with the stand-in core and settings platform: the whole
// job, and library preparation as the installation configures it.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/InstalledHost.h"
#include "tests/support/PluginProcess.h"

using namespace testing_support;
using ::testing::HasSubstr;

namespace {

constexpr char kFlag[] = "kp.prop.kiv.isolation.en";
constexpr char kDomains[] = "kp.prop.kiv.isolation.domains";
constexpr char kStatus[] = "kp.current_user.prop.kiv2.dns.isolation.en";

// Whether `lines` holds each of `expected` (substrings), in this order.
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    std::size_t at = 0;
    for (const std::string& want : expected) {
        while (at < lines.size() && lines[at].find(want) == std::string::npos) ++at;
        if (at == lines.size()) {
            std::string all;
            for (const std::string& line : lines) all += "\n  " + line;
            return ::testing::AssertionFailure() << "missing (in order): \"" << want << "\" in:" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

std::size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

struct DriverState {
    bool isolation;
    std::vector<std::string> domains;
};

std::vector<DriverState> DriverStates(const StandinState& state) {
    std::vector<DriverState> states;
    for (const nlohmann::json& line : state.DriverCalls()) {
        EXPECT_EQ(line.value("code", 0), 20101);
        EXPECT_TRUE(line.value("valid", false)) << line.dump();
        states.push_back({line.value("isolation", false), line.value("domains", std::vector<std::string>{})});
    }
    return states;
}

std::vector<std::string> EventKinds(const StandinState& state) {
    std::vector<std::string> kinds;
    for (const nlohmann::json& line : state.Records(L"events.jsonl")) kinds.push_back(line.value("event", ""));
    return kinds;
}

TEST(PluginEndToEnd, KeepsTheDriverInLineWithTheSettings) {
    StandinState state(L"qv-plugin");
    HostProcess host;
    ASSERT_TRUE(host.Start());

    ASSERT_TRUE(state.WaitForRecords(L"driver.jsonl", 1)) << "no first driver configuration";
    ASSERT_EQ(Kpapictl(L"set-int " + std::wstring(L"kp.prop.kiv.isolation.en") + L" 1"), 0);
    ASSERT_TRUE(state.WaitForRecords(L"driver.jsonl", 2)) << "the flag change did not reach the driver";
    ASSERT_EQ(Kpapictl(L"set-json kp.prop.kiv.isolation.domains \"[\\\"corp.example\\\",\\\"intranet.local\\\"]\""), 0);
    ASSERT_TRUE(state.WaitForRecords(L"driver.jsonl", 3)) << "the domain change did not reach the driver";
    EXPECT_EQ(host.Stop(), 0);

    std::vector<DriverState> driver = DriverStates(state);
    ASSERT_EQ(driver.size(), 3u);
    EXPECT_FALSE(driver[0].isolation);
    EXPECT_TRUE(driver[0].domains.empty());
    EXPECT_TRUE(driver[1].isolation);
    EXPECT_TRUE(driver[1].domains.empty());
    EXPECT_TRUE(driver[2].isolation);
    EXPECT_EQ(driver[2].domains, (std::vector<std::string>{"corp.example", "intranet.local"}));
    EXPECT_EQ(state.Settings().value(kStatus, -1), 1);

    // The settings context is closed before the core registration is removed.
    std::vector<std::string> events = EventKinds(state);
    auto close = std::find(events.begin(), events.end(), "context-close");
    auto remove = std::find(events.begin(), events.end(), "remove");
    ASSERT_NE(close, events.end());
    ASSERT_NE(remove, events.end());
    EXPECT_LT(close - events.begin(), remove - events.begin());

    std::vector<std::string> log = PluginLogLines(host.ProcessId());
    EXPECT_TRUE(InOrder(log, {
                                 " I: ***  LOGGING STARTED  ***",
                                 " I: KIV2DNS::KIV2DNS: Version: 02.02.28.352 (",
                                 " D: KIV2DNS::PluginMain: ",
                                 " D: kiv2::um::DNSPlugin::DNSPlugin: ",
                                 " D: kiv2::um::DNSPlugin::DNSPlugin: Connected to KIV core: ",
                                 " D: kiv2::um::DNSSettings::setKPAPI: ",
                                 " D: kiv2::um::DNSSettings::setKPAPI: isolation: 0",
                                 " D: kiv2::um::DNSSettings::onSettingsChangedCallback: isolation: 1",
                                 " D: kiv2::um::DNSSettings::onDomains: list: [\"corp.example\",\"intranet.local\"]",
                                 " D: KIV2DNS::PluginStop: signal stop",
                                 " D: KIV2DNS::PluginMain: Stopping",
                                 " D: kiv2::um::DNSPlugin::~DNSPlugin: ",
                                 " D: kiv2::um::DNSSettings::setKPAPI: ",
                                 " D: kiv2::um::DNSPlugin::~DNSPlugin: Finished",
                                 " I: ***  LOGGING ENDED  ***",
                             }));
    EXPECT_EQ(Count(log, "Cannot load"), 0u);
}

std::wstring Standin(const wchar_t* name) { return StandinDirectory() + L"\\" + name; }
std::wstring TestLibrary(const wchar_t* name) { return BinDirectory() + L"\\plugin-testlibs\\" + name; }

TEST(PluginPreparation, InstallationNamespaceNamesTheRegistryKey) {
    StandinState state(L"qv-plugin");
    InstalledHost installed;
    installed.Configure(L"kiv2_api32.dll", Standin(L"kiv2_api32.dll"));
    installed.Configure(L"kpapi32.dll", Standin(L"kpapi32.dll"));
    HostProcess host(installed.exe);
    ASSERT_TRUE(host.Start());
    EXPECT_TRUE(state.WaitForRecords(L"driver.jsonl", 1));
    EXPECT_EQ(host.Stop(), 0);
    EXPECT_EQ(Count(PluginLogLines(host.ProcessId()), "Cannot load"), 0u);
}

// Paths of the case table: "" a file that does not exist, "CORE" / "PLATFORM" the stand-ins,
// "KPAPI" the settings platform stand-in where the core is expected (it lacks the core's entry),
// "FAILING" a library whose own initialisation cannot bind its own dependency, "PARTIAL_CORE" /
// "PARTIAL_PLATFORM" versions of the libraries that lack one function the plug-in imports (not
// its initialisation entry), which it calls only at the end of a run.
std::wstring Resolve(const std::wstring& token) {
    if (token == L"CORE") return Standin(L"kiv2_api32.dll");
    if (token == L"PLATFORM" || token == L"KPAPI") return Standin(L"kpapi32.dll");
    if (token == L"FAILING") return TestLibrary(L"qv_failing_init.dll");
    if (token == L"PARTIAL_CORE") return TestLibrary(L"partial_kiv2_api32.dll");
    if (token == L"PARTIAL_PLATFORM") return TestLibrary(L"partial_kpapi32.dll");
    return BinDirectory() + L"\\plugin-testlibs\\missing\\nothing.dll";
}

struct PreparationCase {
    const char* name;
    const wchar_t* core;      // path of kiv2_api32.dll in the installation's key, or null
    const wchar_t* platform;  // path of kpapi32.dll, or null
    const char* line;         // the one failure line
    bool platformTried;
};

class PluginPreparationFailure : public ::testing::TestWithParam<PreparationCase> {};

TEST_P(PluginPreparationFailure, LogsOneLineAndStops) {
    const PreparationCase& c = GetParam();
    StandinState state(L"qv-plugin");
    InstalledHost installed;
    // A decoy of the core beside the host, in the current folder and on PATH: the plug-in must
    // never take a library from the default search order.
    std::wstring decoy = TestLibrary(L"kiv2_api32.dll");
    installed.PlaceBeside(decoy, L"kiv2_api32.dll");
    std::wstring marker = state.Path() + L"\\decoy-loaded";
    SetEnvironmentVariableW(L"QV_DECOY_MARKER", marker.c_str());
    wchar_t path[32768];
    GetEnvironmentVariableW(L"PATH", path, 32768);
    std::wstring oldPath = path;
    SetEnvironmentVariableW(L"PATH", (BinDirectory() + L"\\plugin-testlibs;" + oldPath).c_str());
    if (c.core) installed.Configure(L"kiv2_api32.dll", Resolve(c.core));
    if (c.platform) installed.Configure(L"kpapi32.dll", Resolve(c.platform));

    // The host is held until its log lines are read, so that no other process has its id then.
    HostProcess host(installed.exe);
    const bool started = host.Start();
    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    SetEnvironmentVariableW(L"QV_DECOY_MARKER", nullptr);
    ASSERT_TRUE(started);

    EXPECT_EQ(host.Stop(), 1) << "initialize must fail";
    std::vector<std::string> log = PluginLogLines(host.ProcessId());
    EXPECT_EQ(Count(log, "*E: KIV2DNS::PluginInitialize: Cannot load "), 1u);
    EXPECT_EQ(Count(log, std::string("*E: KIV2DNS::PluginInitialize: ") + c.line), 1u) << c.line;
    EXPECT_EQ(Count(log, "PluginMain"), 0u) << "run must not be reached";
    EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "a decoy was loaded";
    std::vector<std::string> events = EventKinds(state);
    bool platformInitialised = std::find(events.begin(), events.end(), "delay-load-initialize") != events.end();
    EXPECT_EQ(platformInitialised, c.platformTried);
}

const PreparationCase kPreparationCases[] = {
    {"NotConfigured", nullptr, nullptr, "Cannot load kiv2_api32.dll: 1", false},
    {"MissingFile", L"", nullptr, "Cannot load kiv2_api32.dll: 1", false},
    {"EntryMissing", L"KPAPI", nullptr, "Cannot load kiv2_api32.dll: 2", false},
    {"SecondLibraryMissing", L"CORE", nullptr, "Cannot load kpapi32.dll: 1", false},
    {"InnerLibraryMissing", L"CORE", L"FAILING", "Cannot load qv_absent_dependency.dll: 1", false},
    {"CoreLacksAFunction", L"PARTIAL_CORE", L"PLATFORM", "Cannot load kiv2_api32.dll: 2", false},
    {"PlatformLacksAFunction", L"CORE", L"PARTIAL_PLATFORM", "Cannot load kpapi32.dll: 2", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PluginPreparationFailure, ::testing::ValuesIn(kPreparationCases),
                         [](const ::testing::TestParamInfo<PreparationCase>& info) { return info.param.name; });

}  // namespace
