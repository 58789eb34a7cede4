// The isolation handler when memory runs out in the middle of a notification: this program's
// operator new fails where the test says (tests/support/FailingAllocation.h). The notification is
// lost whole, and the next one is sent as if it had never come.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dns/DNSSettings.h"
#include "dns/SettingNames.h"
#include "dns/tests/FakeDriver.h"
#include "dns/tests/IsolationBlob.h"
#include "tests/support/FailingAllocation.h"

using namespace dns_tests;
using namespace kiv2::um;
using Statuses = std::vector<std::pair<std::string, std::int32_t>>;

namespace {

TEST(DNSSettingsExhaustedMemory, NotificationCutShortIsLostWholeAndTheNextIsSentRight) {
    const lm::SettingsMap change{{kIsolationEnabledSetting, 1}, {kIsolationDomainsSetting, {"a.example", "b.example"}}};
    const lm::SettingsMap flagAgain{{kIsolationEnabledSetting, 1}};
    const IsolationState changed{true, {"a.example", "b.example"}};
    std::uint32_t nth = 1;
    for (;; ++nth) {
        ASSERT_LT(nth, 1000u) << "the sweep does not end";
        SCOPED_TRACE("memory exhausted from allocation " + std::to_string(nth));
        FakeClient client;
        auto handler = std::make_unique<DNSSettings>(kFakeCore);
        handler->setKPAPI(&client);
        fakeDriver().reset();
        bool threw = false;
        std::uint32_t failed = 0;
        {
            testing_support::AllocationFault exhausted(nth, 0);
            try {
                handler->onSettingsChangedCallback(change);
            } catch (...) {
                threw = true;
            }
            failed = testing_support::AllocationFaults::Failed();
        }
        EXPECT_FALSE(threw);
        const std::vector<IsolationState> sent = fakeDriver().states();
        if (failed == 0) {
            EXPECT_EQ(sent, std::vector<IsolationState>{changed});
            break;
        }
        // Either the driver took the change before memory ran out, or nothing of it happened. (The
        // fake driver records what it took in this program's memory: it may have taken the blob
        // and failed to keep it.)
        const bool applied = fakeDriver().callCount() > 0;
        if (applied && !sent.empty()) {
            EXPECT_EQ(sent, std::vector<IsolationState>{changed});
        }

        fakeDriver().reset();
        const std::size_t writesBefore = client.statusWrites().size();
        handler->onSettingsChangedCallback(flagAgain);
        const Statuses writes = client.statusWrites();
        if (applied) {
            EXPECT_TRUE(fakeDriver().states().empty()) << "the flag was already applied";
        } else {
            EXPECT_EQ(fakeDriver().states(), (std::vector<IsolationState>{{true, {}}}));
            EXPECT_EQ(Statuses(writes.begin() + static_cast<std::ptrdiff_t>(writesBefore), writes.end()),
                      (Statuses{{kIsolationStatusSetting, 1}}));
        }
        handler->setKPAPI(nullptr);
        if (::testing::Test::HasFailure()) break;
    }
    if (!::testing::Test::HasFailure()) {
        EXPECT_GT(nth, 3u) << "the notification should need some allocations";
    }
}

}  // namespace
