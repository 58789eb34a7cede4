// The driver is called after the handler's lock is released. A driver whose call blocks shows
// whether a later notification can overtake an earlier one there: the driver would then be left
// holding the older state. The program supplies the configure-driver function itself (in place
// of the core library, dns/tests/FakeDriver.h) so that a call can be held inside the driver.
// Portable: built for Windows and by the native check build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dns/DNSSettings.h"
#include "dns/SettingNames.h"
#include "dns/tests/FakeDriver.h"
#include "dns/tests/IsolationBlob.h"
#include "tests/support/ProcessLogLines.h"

using namespace std::chrono_literals;
using dns_tests::FakeClient;
using dns_tests::fakeDriver;
using dns_tests::IsolationState;
using dns_tests::kFakeCore;
using kiv2::um::kIsolationDomainsSetting;
using kiv2::um::kIsolationEnabledSetting;
using kiv2::um::kIsolationStatusSetting;

namespace {

bool logged(const std::string& line) {
    for (const std::string& message : testing_support::ProcessLogMessages())
        if (message == line) return true;
    return false;
}

}  // namespace

TEST(DriverOrder, AnOverlappingLaterNotificationWaitsForTheDriverCallBeforeIt) {
    fakeDriver().reset();
    testing_support::ClearProcessLog();
    FakeClient client;
    kiv2::um::DNSSettings handler(kFakeCore);
    handler.setKPAPI(&client);

    {
        std::lock_guard<std::mutex> guard(fakeDriver().mutex);
        fakeDriver().holdNext = true;
    }
    std::thread first([&] {
        handler.onSettingsChangedCallback({{kIsolationEnabledSetting, 1}, {kIsolationDomainsSetting, {"a.example"}}});
    });
    ASSERT_TRUE(fakeDriver().waitUntilHolding());

    std::thread second([&] {
        handler.onSettingsChangedCallback({{kIsolationEnabledSetting, 0}, {kIsolationDomainsSetting, {"b.example"}}});
    });
    // The list line is logged under the handler's lock, just before the blob is encoded.
    const std::string secondEncoded = " D: kiv2::um::DNSSettings::onDomains: list: [\"b.example\"]";
    for (int i = 0; i < 1000 && !logged(secondEncoded); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(logged(secondEncoded)) << "the second notification could not take the handler's lock";
    std::this_thread::sleep_for(300ms);  // time enough to overtake, were it allowed to
    EXPECT_EQ(fakeDriver().callCount(), 2) << "the newer blob reached the driver while the older one was in it";

    fakeDriver().release();
    first.join();
    second.join();

    const std::vector<IsolationState> expected = {{false, {}}, {true, {"a.example"}}, {false, {"b.example"}}};
    EXPECT_EQ(fakeDriver().states(), expected);
    const std::vector<std::pair<std::string, std::int32_t>> statuses = {{kIsolationStatusSetting, 1},
                                                                        {kIsolationStatusSetting, 0}};
    EXPECT_EQ(client.statusWrites(), statuses) << "the status follows the driver's order";
}

TEST(DriverOrder, AttachingWhileANotificationIsInTheDriverSendsAfterIt) {
    fakeDriver().reset();
    FakeClient client;
    kiv2::um::DNSSettings handler(kFakeCore);
    {
        std::lock_guard<std::mutex> guard(fakeDriver().mutex);
        fakeDriver().holdNext = true;
    }
    std::thread early([&] { handler.onSettingsChangedCallback({{kIsolationDomainsSetting, {"early.example"}}}); });
    ASSERT_TRUE(fakeDriver().waitUntilHolding());
    std::thread attach([&] { handler.setKPAPI(&client); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fakeDriver().callCount(), 1) << "the attach's blob overtook the notification's";
    fakeDriver().release();
    early.join();
    attach.join();

    // The attach reads the absent settings (flag 0; domains unreadable, so the list stays). The
    // client was stored before the notification's driver call returned, so that notification
    // records its applied flag; the attach itself records nothing.
    const std::vector<IsolationState> expected = {{false, {"early.example"}}, {false, {"early.example"}}};
    EXPECT_EQ(fakeDriver().states(), expected);
    const std::vector<std::pair<std::string, std::int32_t>> statuses = {{kIsolationStatusSetting, 0}};
    EXPECT_EQ(client.statusWrites(), statuses);
}
