// The core connection against the stand-in core and settings platform: registration, refusal,
// the core's messages, and the order of the teardown.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dns/DNSPlugin.h"
#include "dns/tests/StandinFixture.h"
#include "logging/tests/CapturedProcessLog.h"
#include "tests/support/FailingAllocation.h"

using nlohmann::json;

namespace {

class DNSPluginTest : public dns_tests::StandinFixture {};

// Writes a handle the way the log shows it, as eight uppercase hex digits padded with zeros:
// 0x1A2B becomes "00001A2B". The cast keeps only the low 32 bits.
std::string pointerText(std::uintptr_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// Finds the first event of the given kind. A missing kind gives events.size(), which is greater
// than every real index, so a caller has to check the result against the size before it compares
// positions.
std::size_t indexOf(const std::vector<json>& events, const std::string& kind) {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].value("event", std::string()) == kind) return i;
    return events.size();
}

TEST_F(DNSPluginTest, ARefusedRegistrationLeavesTheObjectEmpty) {
    // The refusal has to be in place before the constructor runs, since the registration happens
    // there.
    writeControl({{"core", {{"register", "refuse"}}}});
    { kiv2::um::DNSPlugin plugin(stopEvent); }
    const std::vector<std::string> expected = {
        " D: kiv2::um::DNSPlugin::DNSPlugin: ",
        " D: kiv2::um::DNSPlugin::~DNSPlugin: ",
        " D: kiv2::um::DNSPlugin::~DNSPlugin: Finished",
    };
    EXPECT_EQ(logLines(""), expected) << "neither handler nor client, nothing else logged";
    std::vector<std::string> kinds;
    for (const json& event : events()) kinds.push_back(event.value("event", std::string()));
    EXPECT_EQ(kinds, std::vector<std::string>{"register-refused"}) << "no context, no driver call, no removal";
}

TEST_F(DNSPluginTest, ConstructionRegistersSubscribesAndConfiguresInOrder) {
    auto plugin = std::make_unique<kiv2::um::DNSPlugin>(stopEvent);
    const std::vector<json> all = events();
    std::vector<std::string> kinds;
    for (const json& event : all) {
        const std::string kind = event.value("event", std::string());
        // Core messages are left out, so the comparison below covers just the set-up steps and
        // does not depend on when a message is recorded.
        if (kind != "message") kinds.push_back(kind);
    }
    const std::vector<std::string> expected = {"register", "context-open", "set-callback", "subscribe", "configure"};
    EXPECT_EQ(kinds, expected);

    const json registered = events("register").at(0);
    EXPECT_EQ(registered["object"], reinterpret_cast<std::uintptr_t>(plugin.get()));
    EXPECT_EQ(registered["stopEvent"], reinterpret_cast<std::uintptr_t>(stopEvent));
    EXPECT_EQ(events("subscribe").at(0)["text"],
              "{\"sub\":[\"kp.prop.kiv.isolation.en\",\"kp.prop.kiv.isolation.domains\"]}");
    // The driver is configured with the very handle that the registration handed out.
    EXPECT_EQ(events("configure").at(0)["core"], registered["core"]);

    const std::vector<std::string> lines = logLines("kiv2::um::DNSPlugin::");
    const std::vector<std::string> constructed = {
        " D: kiv2::um::DNSPlugin::DNSPlugin: ",
        " D: kiv2::um::DNSPlugin::DNSPlugin: Connected to KIV core: " + pointerText(registered["core"]),
    };
    EXPECT_EQ(lines, constructed);
}

TEST_F(DNSPluginTest, EveryCoreMessageIsLoggedAndAnsweredWithZeros) {
    // The last message uses 4294967295, the largest unsigned 32-bit value: a signed conversion in
    // the log line would print -1 and fail the comparison.
    writeControl({{"core",
                   {{"messages",
                     {{{"seqId", 7}, {"code", 3}, {"size", 0}},
                      {{"seqId", 8}, {"code", 1000}, {"size", 300}},
                      {{"seqId", 4294967295u}, {"code", 4294967295u}, {"size", 65536}}}}}}});
    auto plugin = std::make_unique<kiv2::um::DNSPlugin>(stopEvent);
    // Without this wait the loop below could run over an empty or partial list and pass without
    // checking all three answers.
    ASSERT_TRUE(waitFor([this] { return events("message").size() == 3; }));
    for (const json& message : events("message")) {
        SCOPED_TRACE(message.dump());
        EXPECT_EQ(message["result"], 0);
        EXPECT_EQ(message["out"], json({0, 0}));
    }
    const std::vector<std::string> lines = logLines("kiv2::um::DNSPlugin::onMessage");
    const std::vector<std::string> expected = {
        " D: kiv2::um::DNSPlugin::onMessage: seqId:7 message:3 size:0",
        " D: kiv2::um::DNSPlugin::onMessage: seqId:8 message:1000 size:300",
        " D: kiv2::um::DNSPlugin::onMessage: seqId:4294967295 message:4294967295 size:65536",
    };
    EXPECT_EQ(lines, expected);
}

TEST(DNSPluginMessages, WithoutMemoryAMessageIsStillAnsweredWithZeros) {
    // Neither the array nor the result starts at zero, so the zeros checked below can only have
    // been written by the call.
    std::uint32_t out[2] = {0xAAAAAAAAu, 0xBBBBBBBBu};
    std::int32_t result = -1;
    bool threw = false;
    {
        // The inner scope ends the shortage before the expectations run. Inside it the outcome is
        // only stored in variables, because a failing check may itself need memory.
        testing_support::ExhaustedMemory exhausted;
        try {
            result = kiv2::um::DNSPlugin::onMessage(nullptr, 7, 3, nullptr, 0, out);
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
}

TEST_F(DNSPluginTest, TeardownClosesTheContextBeforeRemovingTheRegistration) {
    auto plugin = std::make_unique<kiv2::um::DNSPlugin>(stopEvent);
    expectCallback();  // on-connect
    // The on-connect callback has to be over before the log is cleared, or its line could land
    // among those of the teardown.
    ASSERT_TRUE(waitForCallbacks());
    testing_support::ClearProcessLog();
    plugin.reset();

    const std::vector<json> all = events();
    const std::size_t closed = indexOf(all, "context-close");
    const std::size_t removed = indexOf(all, "remove");
    // A missing removal would have the index all.size() and let the order check pass, so both
    // events must be found first.
    ASSERT_LT(closed, all.size());
    ASSERT_LT(removed, all.size());
    EXPECT_LT(closed, removed);
    EXPECT_EQ(all.size(), removed + 1) << "nothing after the registration is gone";

    const std::vector<std::string> expected = {
        " D: kiv2::um::DNSPlugin::~DNSPlugin: ",
        " D: kiv2::um::DNSSettings::setKPAPI: ",
        " D: kiv2::um::DNSPlugin::~DNSPlugin: Finished",
    };
    EXPECT_EQ(logLines(), expected);

    // No context is left to deliver a notification.
    dropNotification(json{{"kp.prop.kiv.isolation.en", 1}}.dump());
    // That nothing arrives can only be shown by waiting. The one driver call counted afterwards is
    // the configuration made during construction.
    Sleep(500);
    EXPECT_EQ(driverCalls().size(), 1u);
}

}  // namespace
