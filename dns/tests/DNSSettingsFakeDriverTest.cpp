// The isolation handler between a fake driver and a fake client: which notifications reach the
// driver, with which blob, and when the per-user status is written. Portable: built for Windows
// and by the native check build, where the undefined-behaviour sanitizer watches the conversion
// of flag values that do not fit 32 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dns/DNSSettings.h"
#include "dns/SettingNames.h"
#include "dns/tests/FakeDriver.h"
#include "dns/tests/IsolationBlob.h"
#include "tests/support/ProcessLogLines.h"

using dns_tests::FakeClient;
using dns_tests::fakeDriver;
using dns_tests::IsolationState;
using dns_tests::kFakeCore;
using kiv2::um::kIsolationDomainsSetting;
using kiv2::um::kIsolationEnabledSetting;
using kiv2::um::kIsolationStatusSetting;
using nlohmann::json;
using Statuses = std::vector<std::pair<std::string, std::int32_t>>;

namespace {

constexpr char kCallbackTag[] = "kiv2::um::DNSSettings::onSettingsChangedCallback";

// Puts one handler between a fake client and the fake driver. The driver and the captured log are
// shared by the whole process, so both are emptied before each test. The client is declared ahead
// of the handler and is therefore destroyed after it, which keeps the attached pointer valid for
// the handler's whole life.
class DNSSettingsFake : public ::testing::Test {
protected:
    void SetUp() override {
        fakeDriver().reset();
        testing_support::ClearProcessLog();
    }
    // The handler attached to `client`; the attach's own configuration is forgotten.
    void attach() {
        handler.setKPAPI(&client);
        // Attaching configures the driver, so the reset must follow it; afterwards a test counts
        // only what its own notifications cause.
        fakeDriver().reset();
        testing_support::ClearProcessLog();
    }

    FakeClient client;
    kiv2::um::DNSSettings handler{kFakeCore};
};

TEST_F(DNSSettingsFake, AttachingSendsBothSettingsAndWritesNoStatus) {
    struct Case {
        const char* label;
        bool hasFlag;
        std::int32_t flag;
        json domains;
        std::vector<std::uint8_t> blob;
    };
    // The expected bytes show that a flag is sent as on or off and not by its number: 7 and -1
    // both give 0x01 in the third byte, an absent flag 0x00. Domains that are not an array give
    // the same last byte as absent ones, 0x90.
    const Case cases[] = {
        {"both absent", false, 0, nullptr, {0xCD, 0x00, 0x00, 0x90}},
        {"flag 7, one domain",
         true,
         7,
         json::array({"a.com"}),
         {0xCD, 0x00, 0x01, 0x91, 0xA5, 'a', '.', 'c', 'o', 'm'}},
        {"flag -1, domains not an array", true, -1, "a.com", {0xCD, 0x00, 0x01, 0x90}},
    };
    for (const Case& c : cases) {
        fakeDriver().reset();
        FakeClient reader;
        reader.hasFlag = c.hasFlag;
        reader.flag = c.flag;
        reader.domains = c.domains;
        // Each case gets a new handler and client, so no flag or list from the case before can
        // show up in the blob.
        kiv2::um::DNSSettings fresh(kFakeCore);
        fresh.setKPAPI(&reader);
        // Exactly one blob is expected: the attach sends both settings together, not one after the
        // other.
        EXPECT_EQ(fakeDriver().received(), std::vector<std::vector<std::uint8_t>>{c.blob}) << c.label;
        EXPECT_TRUE(reader.statusWrites().empty()) << c.label;
    }
}

// Only a number counts as a flag, converted to 32 bits: an integer keeps its low 32 bits, a
// floating-point value is truncated toward zero, and one whose truncation does not fit 32 bits
// counts as on.
TEST_F(DNSSettingsFake, FlagValuesOfEveryKind) {
    struct Case {
        const char* label;
        json value;
        bool sent;  // from off: only a value that counts as on changes the state
    };
    // The boundary cases come in pairs. As an integer, 2^32 keeps 32 zero bits and is off, while
    // 2^32 + 1 keeps 1 and is on. As floating-point values, 2147483647.9 truncates to the largest
    // signed 32-bit integer and is on by its value, while 2147483648.0 is one past it and is on
    // because it does not fit.
    const Case cases[] = {
        {"1", 1, true},
        {"-1", -1, true},
        {"0", 0, false},
        {"true is not a number", true, false},
        {"string \"1\"", "1", false},
        {"null", nullptr, false},
        {"array [1]", json::array({1}), false},
        {"0.7 truncates to 0", 0.7, false},
        {"-0.9 truncates to 0", -0.9, false},
        {"2.0", 2.0, true},
        {"2^32: low 32 bits 0", std::int64_t{1} << 32, false},
        {"2^32 + 1", (std::int64_t{1} << 32) + 1, true},
        {"2^64 - 1 (unsigned): low 32 bits all ones", std::numeric_limits<std::uint64_t>::max(), true},
        {"2^63 (unsigned): low 32 bits 0", std::uint64_t{1} << 63, false},
        {"INT64_MIN: low 32 bits 0", std::numeric_limits<std::int64_t>::min(), false},
        {"2147483647.9", 2147483647.9, true},
        {"2147483648.0 does not fit", 2147483648.0, true},
        {"-2147483649.0 does not fit", -2147483649.0, true},
        {"1e300 does not fit", 1e300, true},
        {"-1e300 does not fit", -1e300, true},
    };
    for (const Case& c : cases) {
        kiv2::um::DNSSettings fresh(kFakeCore);
        FakeClient fresher;
        // This attach leaves the handler off with an empty list, so a value that counts as off
        // changes nothing and one that counts as on must send. The reset then drops the blob of
        // the attach itself.
        fresh.setKPAPI(&fresher);
        fakeDriver().reset();
        fresh.onSettingsChangedCallback({{kIsolationEnabledSetting, c.value}});
        const std::vector<IsolationState> expected =
            c.sent ? std::vector<IsolationState>{{true, {}}} : std::vector<IsolationState>{};
        EXPECT_EQ(fakeDriver().states(), expected) << c.label;
        const Statuses statuses = c.sent ? Statuses{{kIsolationStatusSetting, 1}} : Statuses{};
        EXPECT_EQ(fresher.statusWrites(), statuses) << c.label;
    }
}

TEST_F(DNSSettingsFake, NotificationsAndWhatTheyReconfigure) {
    attach();
    struct Step {
        const char* label;
        lm::SettingsMap changes;
        std::vector<IsolationState> sent;
        Statuses statuses;
    };
    // The steps build on each other and cannot be reordered: each starts from the flag and list
    // left by the one before. The list containing 5, for example, sends nothing but leaves
    // "kept.example" behind, and only the flag change after it makes that shortened list visible
    // to the driver.
    const Step steps[] = {
        {"the current flag without domains sends nothing", {{kIsolationEnabledSetting, 0}}, {}, {}},
        {"an unrelated setting sends nothing", {{"kp.prop.other", 1}}, {}, {}},
        {"a flag change sends the current list",
         {{kIsolationEnabledSetting, 1}},
         {{true, {}}},
         {{kIsolationStatusSetting, 1}}},
        {"a list, duplicates and order kept",
         {{kIsolationDomainsSetting, {"b.example", "a.example", "b.example"}}},
         {{true, {"b.example", "a.example", "b.example"}}},
         {{kIsolationStatusSetting, 1}}},
        {"a list that is not an array keeps the list but still sends",
         {{kIsolationDomainsSetting, "c.example"}},
         {{true, {"b.example", "a.example", "b.example"}}},
         {{kIsolationStatusSetting, 1}}},
        {"both at once",
         {{kIsolationEnabledSetting, 0}, {kIsolationDomainsSetting, json::array()}},
         {{false, {}}},
         {{kIsolationStatusSetting, 0}}},
        {"a non-string item: the strings before it stay, nothing is sent",
         {{kIsolationDomainsSetting, {"kept.example", 5, "lost.example"}}},
         {},
         {}},
        {"a later flag change sends the shortened list",
         {{kIsolationEnabledSetting, 1}},
         {{true, {"kept.example"}}},
         {{kIsolationStatusSetting, 1}}},
    };
    for (const Step& step : steps) {
        fakeDriver().reset();
        // Resetting the driver does not touch the client, whose writes pile up over the steps; the
        // old count marks where this step's writes begin.
        const std::size_t writesBefore = client.statusWrites().size();
        handler.onSettingsChangedCallback(step.changes);
        EXPECT_EQ(fakeDriver().states(), step.sent) << step.label;
        const Statuses writes = client.statusWrites();
        EXPECT_EQ(Statuses(writes.begin() + static_cast<std::ptrdiff_t>(writesBefore), writes.end()), step.statuses)
            << step.label;
    }
    const std::vector<std::string> lines = testing_support::ProcessLogMessages();
    const std::string exception = std::string(".W: ") + kCallbackTag +
                                  ": Exception: [json.exception.type_error.302] type must be string, but is number";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), exception), 1) << "the non-string item is logged once";
}

TEST_F(DNSSettingsFake, ADriverThatRefusesGetsNoStatusWritten) {
    attach();
    // Only the low byte of the driver's answer decides: 256 is 0x100 and 0x7FFFFF00 also ends in
    // 00, so both count as refusals although they are not zero.
    for (std::int32_t result : {0, 256, 0x7FFFFF00}) {
        fakeDriver().reset();
        // Has to come after the reset, which puts the result back to 1.
        fakeDriver().result = result;
        handler.onSettingsChangedCallback({{kIsolationDomainsSetting, {"x.example"}}});
        EXPECT_EQ(fakeDriver().callCount(), 1) << result;
    }
    EXPECT_TRUE(client.statusWrites().empty()) << "low byte 0: not applied";

    fakeDriver().reset();
    fakeDriver().result = 0x101;
    handler.onSettingsChangedCallback({{kIsolationDomainsSetting, {"x.example"}}});
    // The value written is the handler's flag, still off here, and not the driver's result 0x101.
    EXPECT_EQ(client.statusWrites(), (Statuses{{kIsolationStatusSetting, 0}})) << "low byte 1: applied";
}

TEST_F(DNSSettingsFake, DetachedHandlerSendsButWritesNoStatus) {
    attach();
    handler.setKPAPI(nullptr);
    // The count was zeroed at the end of attach(), so a call made by the detach would show here.
    EXPECT_EQ(fakeDriver().callCount(), 0) << "detaching only logs";
    handler.onSettingsChangedCallback({{kIsolationEnabledSetting, 1}});
    EXPECT_EQ(fakeDriver().states(), (std::vector<IsolationState>{{true, {}}}));
    EXPECT_TRUE(client.statusWrites().empty());
}

}  // namespace
