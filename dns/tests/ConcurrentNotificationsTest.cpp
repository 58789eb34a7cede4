// Many notifications delivered at once on the settings platform's threads, some of them while
// the core connection is still being built (before the handler has a client): every blob the
// driver receives is a consistent state, every status written is the flag the driver has just
// accepted, nothing deadlocks, and the driver ends up holding the handler's final state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dns/DNSPlugin.h"
#include "dns/DNSSettings.h"
#include "dns/tests/StandinFixture.h"
#include "platform/KIV2Api.h"
#include "settings/KPAPIClient.h"

using dns_tests::IsolationState;
using nlohmann::json;

namespace {

constexpr char kEn[] = "kp.prop.kiv.isolation.en";
constexpr char kDomains[] = "kp.prop.kiv.isolation.domains";

// A mix of flag changes, list changes, both, and lists that are not arrays. Every list holds
// copies of one name, so that a blob mixing two states shows.
json notification(unsigned i) {
    const std::string id = "n" + std::to_string(i) + ".example";
    switch (i % 5) {
        case 0: return {{kEn, i % 2}, {kDomains, {id, id}}};
        case 1: return {{kEn, (i / 5) % 2}};
        case 2: return {{kDomains, {id}}};
        case 3: return {{kDomains, "not a list"}};
        default: return {{kEn, 1}, {kDomains, {id, id, id}}};
    }
}

class ConcurrentNotificationsTest : public dns_tests::StandinFixture {};

TEST_F(ConcurrentNotificationsTest, TheDriverEndsWithTheHandlersFinalState) {
    constexpr unsigned kEarly = 60;   // delivered before and while the client is attached
    constexpr unsigned kLater = 300;  // delivered while the plug-in runs
    writeControl({{"kpapi", {{"deliveryThreads", 8}}}});
    writeSettings({{kEn, 0}, {kDomains, {"start.example"}}});

    // The core connection's steps, with a pause between the client's subscription and the
    // attach, so that notifications reach the handler before it has a client.
    void* core = registerCore();
    ASSERT_NE(core, nullptr);
    auto handler = std::make_unique<kiv2::um::DNSSettings>(core);
    auto client = std::make_unique<lm::KPAPIClient>(handler.get(), std::vector<std::string>{kEn, kDomains});
    expectCallback();  // on-connect
    for (unsigned i = 0; i < kEarly; ++i) dropNotification(notification(i).dump());
    ASSERT_TRUE(waitFor([this] { return deliveredCallbacks() >= 10; }));
    EXPECT_TRUE(statusWrites().empty()) << "a status written before the handler had a client";
    handler->setKPAPI(client.get());
    for (unsigned i = kEarly; i < kEarly + kLater; ++i) dropNotification(notification(i).dump());
    if (!waitForCallbacks(std::chrono::seconds(120))) {
        // Threads stuck in the handler would hang the teardown as well.
        std::fprintf(stderr, "deadlock: %ld callbacks delivered\n", deliveredCallbacks());
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_GE(maxCallbacksInFlight(), 2) << "the platform never overlapped two callbacks";

    // No torn blob: each is well formed and its list holds copies of a single name.
    const std::vector<json> calls = driverCalls();
    ASSERT_GT(calls.size(), kLater / 2);
    for (const json& call : calls) {
        ASSERT_TRUE(call.value("valid", false)) << call.dump();
        EXPECT_EQ(call["code"], 20101);
        const std::vector<std::string> domains = call["domains"];
        for (const std::string& domain : domains) EXPECT_EQ(domain, domains.front()) << call.dump();
    }

    // The driver received the lists in the order the handler took them up: the handler logs each
    // list under its lock, where it also encodes the blob. Consecutive repeats are one list (a
    // flag-only change sends the current list again).
    const std::string listed = " D: kiv2::um::DNSSettings::onDomains: list: ";
    std::vector<json> taken;
    for (const std::string& line : logLines("kiv2::um::DNSSettings::onDomains"))
        if (line.rfind(listed, 0) == 0) taken.push_back(json::parse(line.substr(listed.size())));
    std::vector<json> received;
    for (const json& call : calls)
        if (received.empty() || received.back() != call["domains"]) received.push_back(call["domains"]);
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    EXPECT_EQ(received, taken) << "the driver received the lists in another order";

    // Each status write follows the configuration it reports, with that configuration's flag.
    const std::vector<json> all = events();
    std::size_t statuses = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].value("event", std::string()) != "set") continue;
        ++statuses;
        std::size_t configure = i;
        while (configure > 0 && all[configure].value("event", std::string()) != "configure") --configure;
        ASSERT_EQ(all[configure].value("event", std::string()), "configure") << "a status before any configuration";
        EXPECT_EQ(all[i]["value"], all[configure]["flag"])
            << "status " << all[i].dump() << " after " << all[configure].dump();
    }
    EXPECT_GT(statuses, 0u);

    // A notification whose list is not an array sends the handler's current state unchanged:
    // the driver must already have held exactly that.
    const IsolationState before = driverStates().back();
    notify(json{{kDomains, nullptr}}.dump());
    const std::vector<IsolationState> after = driverStates();
    ASSERT_EQ(after.size(), calls.size() + 1);
    EXPECT_EQ(before, after.back()) << "the driver was left with a stale state";

    client->closeContext();
    KIV2RemovePlugin(core);
    handler->setKPAPI(nullptr);
}

}  // namespace
