// The isolation handler wired as in the plug-in (core connection, settings client) against the
// stand-in core and settings platform: what the driver receives, when the per-user status is
// written, and what is logged, for the first configuration and for notifications delivered on
// the platform's threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dns/DNSPlugin.h"
#include "dns/DNSSettings.h"
#include "dns/SettingNames.h"
#include "dns/tests/StandinFixture.h"
#include "logging/tests/CapturedProcessLog.h"
#include "platform/KIV2Api.h"
#include "settings/KPAPIClient.h"

using dns_tests::IsolationState;
using nlohmann::json;

namespace {

constexpr char kEn[] = "kp.prop.kiv.isolation.en";
constexpr char kDomains[] = "kp.prop.kiv.isolation.domains";

class DNSSettingsTest : public dns_tests::StandinFixture {
protected:
    void start() {
        plugin = std::make_unique<kiv2::um::DNSPlugin>(stopEvent);
        expectCallback();  // the platform's on-connect
        ASSERT_TRUE(waitForCallbacks());
    }
    void TearDown() override {
        plugin.reset();
        StandinFixture::TearDown();
    }

    std::unique_ptr<kiv2::um::DNSPlugin> plugin;
};

TEST_F(DNSSettingsTest, BothSettingsAbsentGiveTheEmptyOffBlobAndNoStatus) {
    start();
    const std::vector<json> calls = driverCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["code"], 20101);
    EXPECT_EQ(calls[0]["hex"], "CD 00 00 90");
    EXPECT_TRUE(statusWrites().empty());
    const std::vector<std::string> expected = {
        " D: kiv2::um::DNSSettings::onConnect: connected",
        " D: kiv2::um::DNSSettings::setKPAPI: ",
        " D: kiv2::um::DNSSettings::setKPAPI: isolation: 0",
    };
    EXPECT_EQ(logLines("kiv2::um::DNSSettings::"), expected) << "no list line: the domains are not an array";
}

TEST_F(DNSSettingsTest, TheFirstConfigurationCarriesBothSettingsAndWritesNoStatus) {
    writeSettings({{kEn, 7}, {kDomains, {"a.example", "b\xC3\xBC.example"}}});
    start();
    const std::vector<json> calls = driverCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["hex"], "CD 00 01 92 A9 61 2E 65 78 61 6D 70 6C 65 AB 62 C3 BC 2E 65 78 61 6D 70 6C 65");
    EXPECT_TRUE(statusWrites().empty());
    const std::vector<std::string> lines = logLines("kiv2::um::DNSSettings::");
    EXPECT_NE(std::find(lines.begin(), lines.end(), " D: kiv2::um::DNSSettings::setKPAPI: isolation: 1"), lines.end());
    // The list is logged as compact JSON through %hs, which the platform's printf reads in the
    // ANSI code page: only its ASCII part is checked here.
    const std::string listed = " D: kiv2::um::DNSSettings::onDomains: list: [\"a.example\",\"b";
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(listed, 0) == 0; }),
        1);
}

TEST_F(DNSSettingsTest, UnreadableSettingsGiveTheDefaults) {
    // The flag cannot be read (default off); the domains are a stored text that is not JSON.
    writeSettings({{kEn, 1}});
    writeControl({{"kpapi", {{"status", {{"GetSettingInt", 5}}}}}});
    // raw-settings.json: handed out as is by the platform's JSON query.
    writeStateFile(L"raw-settings.json", json{{kDomains, "[\"a.example\", no"}}.dump());
    start();
    const std::vector<json> calls = driverCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["hex"], "CD 00 00 90");
}

TEST_F(DNSSettingsTest, ADomainThatIsNotAStringAtStartConfiguresNothing) {
    writeSettings({{kEn, 1}, {kDomains, json::array({"a.example", 3, "c.example"})}});
    start();
    EXPECT_TRUE(driverCalls().empty());
    const std::vector<std::string> lines = logLines("kiv2::um::DNSSettings::setKPAPI");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              ".W: kiv2::um::DNSSettings::setKPAPI: Exception: [json.exception.type_error.302] type must be string, "
              "but is number");

    // The strings before the number were kept: a flag change sends them.
    notify(json{{kEn, 0}}.dump());
    EXPECT_EQ(driverStates(), (std::vector<IsolationState>{{false, {"a.example"}}}));
}

// One plug-in, one notification after the other; each step gives what the driver must receive
// (nothing, or one configuration) and whether the status is written.
struct Step {
    const char* what;
    json notification;
    std::optional<IsolationState> sent;
    std::optional<std::int32_t> status;
    std::int64_t driverResult = 1;
};

TEST_F(DNSSettingsTest, NotificationsUpdateTheStateAndConfigureTheDriver) {
    writeSettings({{kDomains, {"a.example"}}});
    start();
    ASSERT_EQ(driverStates(), (std::vector<IsolationState>{{false, {"a.example"}}}));

    const std::vector<std::string> a = {"a.example"};
    const Step steps[] = {
        {"the current flag again, no domains: nothing", {{kEn, 0}}, std::nullopt, std::nullopt},
        {"flag-only change: the current list with the new flag", {{kEn, 1}}, IsolationState{true, a}, 1},
        {"the driver refuses: no status", {{kEn, 0}}, IsolationState{false, a}, std::nullopt, 0},
        {"a result with low byte 0 is a refusal", {{kEn, 1}}, IsolationState{true, a}, std::nullopt, 0x100},
        {"domains not an array: list kept, still sent", {{kDomains, "b.example"}}, IsolationState{true, a}, 1},
        {"domains null: the same", {{kDomains, nullptr}}, IsolationState{true, a}, 1},
        {"off again", {{kEn, 0}}, IsolationState{false, a}, 0},
        {"JSON true is ignored", {{kEn, true}}, std::nullopt, std::nullopt},
        {"a string is ignored", {{kEn, "1"}}, std::nullopt, std::nullopt},
        {"2.0 is on", {{kEn, 2.0}}, IsolationState{true, a}, 1},
        {"0.7 is off", {{kEn, 0.7}}, IsolationState{false, a}, 0},
        {"-1 is on", {{kEn, -1}}, IsolationState{true, a}, 1},
        {"2^32 is off: its low 32 bits are 0", {{kEn, 4294967296LL}}, IsolationState{false, a}, 0},
        {"2^32 + 1 is on", {{kEn, 4294967297LL}}, IsolationState{true, a}, 1},
        {"-0.9 is off", {{kEn, -0.9}}, IsolationState{false, a}, 0},
        {"1e20, beyond 32 bits, is on", {{kEn, 1e20}}, IsolationState{true, a}, 1},
        {"new domains and the same flag",
         {{kDomains, {"c.example", "c.example", ""}}},
         IsolationState{true, {"c.example", "c.example", ""}},
         1},
        {"both in one notification: one blob",
         {{kEn, 0}, {kDomains, {"d.example"}}},
         IsolationState{false, {"d.example"}},
         0},
        {"nested along the dots",
         {{"kp", {{"prop", {{"kiv", {{"isolation", {{"domains", {"e.example"}}}}}}}}}}},
         IsolationState{false, {"e.example"}},
         0},
        {"an empty list", {{kDomains, json::array()}}, IsolationState{false, {}}, 0},
        {"other settings only: nothing", {{"kp.prop.other", 1}}, std::nullopt, std::nullopt},
        {"an empty object: nothing", json::object(), std::nullopt, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        writeControl({{"core", {{"configureResult", step.driverResult}}}});
        const std::size_t callsBefore = driverCalls().size();
        const std::size_t statusBefore = statusWrites().size();
        notify(step.notification.dump());

        const std::vector<IsolationState> states = driverStates();
        ASSERT_GE(states.size(), callsBefore);
        const std::vector<IsolationState> added(states.begin() + callsBefore, states.end());
        if (step.sent) {
            EXPECT_EQ(added, std::vector<IsolationState>{*step.sent});
            EXPECT_EQ(driverCalls().back()["code"], 20101);
        } else {
            EXPECT_TRUE(added.empty());
        }
        const std::vector<std::int32_t> statuses = statusWrites();
        const std::vector<std::int32_t> written(statuses.begin() + statusBefore, statuses.end());
        EXPECT_EQ(written, step.status ? std::vector<std::int32_t>{*step.status} : std::vector<std::int32_t>{});
    }
}

TEST_F(DNSSettingsTest, ADomainArrayWithANumberKeepsTheStringsBeforeItAndSendsNothing) {
    writeSettings({{kDomains, {"a.example"}}});
    start();
    testing_support::ClearProcessLog();
    notify(json{{kDomains, json::array({"keep.example", 5, "lost.example"})}}.dump());
    EXPECT_EQ(driverCalls().size(), 1u) << "nothing sent after the exception";
    EXPECT_TRUE(statusWrites().empty());
    const std::vector<std::string> expected = {
        " D: kiv2::um::DNSSettings::onDomains: list: [\"keep.example\",5,\"lost.example\"]",
        ".W: kiv2::um::DNSSettings::onSettingsChangedCallback: Exception: [json.exception.type_error.302] type must "
        "be string, but is number",
    };
    EXPECT_EQ(logLines(), expected);

    // A later flag-only change sends the shortened list.
    notify(json{{kEn, 1}}.dump());
    EXPECT_EQ(driverStates().back(), (IsolationState{true, {"keep.example"}}));
    EXPECT_EQ(statusWrites(), std::vector<std::int32_t>{1});
}

TEST_F(DNSSettingsTest, TheStatusWriteComesBackAsNoNotification) {
    // The status is a setting of its own, written through the platform; only the flag and the
    // domains are subscribed, so the write must not reach the handler again.
    start();
    const std::vector<json> subscriptions = events("subscribe");
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0]["names"], json({kEn, kDomains}));

    notify(json{{kEn, 1}}.dump());
    ASSERT_EQ(statusWrites(), std::vector<std::int32_t>{1});
    Sleep(1000);  // the platform rescans its store within a fraction of that after a write
    EXPECT_EQ(deliveredCallbacks(), 2) << "the on-connect and the one notification";
    EXPECT_EQ(driverCalls().size(), 2u);
}

TEST_F(DNSSettingsTest, ConnectAndDisconnectOnlyLog) {
    start();
    const std::size_t calls = driverCalls().size();
    writeStateFile(L"event-disconnect-1", "");
    expectCallback();
    ASSERT_TRUE(waitForCallbacks());
    const std::vector<std::string> lines = logLines("kiv2::um::DNSSettings::on");
    const std::vector<std::string> expected = {" D: kiv2::um::DNSSettings::onConnect: connected",
                                               " D: kiv2::um::DNSSettings::onDisconnect: disconnected"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(driverCalls().size(), calls);
}

// Wired by hand, as the core connection does, with a pause between the client's subscription
// and the attach.
TEST_F(DNSSettingsTest, NotificationsBeforeTheAttachConfigureButWriteNoStatus) {
    writeSettings({{kEn, 1}, {kDomains, {"stored.example"}}});
    void* core = registerCore();
    ASSERT_NE(core, nullptr);
    {
        kiv2::um::DNSSettings handler(core);
        lm::KPAPIClient client(&handler, {kEn, kDomains});
        expectCallback();  // on-connect
        notify(json{{kEn, 1}}.dump());
        notify(json{{kDomains, {"early.example"}}}.dump());
        EXPECT_EQ(driverStates(), (std::vector<IsolationState>{{true, {}}, {true, {"early.example"}}}));
        EXPECT_TRUE(statusWrites().empty());

        // The attach reads the stored settings over what the notifications left.
        handler.setKPAPI(&client);
        EXPECT_EQ(driverStates().back(), (IsolationState{true, {"stored.example"}}));
        EXPECT_TRUE(statusWrites().empty());
        notify(json{{kEn, 0}}.dump());
        EXPECT_EQ(statusWrites(), std::vector<std::int32_t>{0});

        client.closeContext();
        handler.setKPAPI(nullptr);
    }
    KIV2RemovePlugin(core);
}

// Wired by hand to reach setKPAPI(null) after the context is closed, as the teardown does.
TEST_F(DNSSettingsTest, DetachingOnlyLogsAndClearsTheClient) {
    void* core = registerCore();
    ASSERT_NE(core, nullptr);
    {
        kiv2::um::DNSSettings handler(core);
        lm::KPAPIClient client(&handler, {kEn, kDomains});
        handler.setKPAPI(&client);
        client.closeContext();
        ASSERT_EQ(driverCalls().size(), 1u);

        testing_support::ClearProcessLog();
        handler.setKPAPI(nullptr);
        EXPECT_EQ(logLines(), std::vector<std::string>{" D: kiv2::um::DNSSettings::setKPAPI: "});
        EXPECT_EQ(driverCalls().size(), 1u);

        // The handler still works, but has no client to write the status through.
        handler.onSettingsChangedCallback({{kEn, 1}});
        EXPECT_EQ(driverStates().back(), (IsolationState{true, {}}));
        EXPECT_TRUE(statusWrites().empty());
    }
    KIV2RemovePlugin(core);
}

}  // namespace
