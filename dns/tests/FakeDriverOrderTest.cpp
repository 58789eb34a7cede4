// The driver is called after the handler's lock is released. A driver whose call blocks shows
// whether a later notification can overtake an earlier one there: the driver would then be left
// holding the older state. This program supplies the configure-driver function itself (in place
// of the core library) so that a call can be held inside the driver.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dns/DNSSettings.h"
#include "dns/SettingNames.h"
#include "dns/tests/IsolationBlob.h"
#include "platform/KIV2Api.h"
#include "tests/CapturedProcessLog.h"

using namespace std::chrono_literals;
using dns_tests::decodeIsolation;
using dns_tests::IsolationState;
using kiv2::um::kIsolationDomainsSetting;
using kiv2::um::kIsolationEnabledSetting;
using kiv2::um::kIsolationStatusSetting;

namespace {

// Records every blob; can hold the next call inside the driver until released.
struct HeldDriver {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> blobs;
    bool holdNext = false;
    bool holding = false;
    int calls = 0;

    void reset() {
        std::lock_guard<std::mutex> guard(mutex);
        blobs.clear();
        calls = 0;
        holdNext = holding = false;
    }
    std::int32_t configure(const KIV2Buffer* blob) {
        std::unique_lock<std::mutex> guard(mutex);
        ++calls;
        if (holdNext) {
            holdNext = false;
            holding = true;
            changed.notify_all();
            changed.wait(guard, [this] { return !holding; });
        }
        // Applied when the call returns: of two overlapping calls the later to finish wins.
        blobs.emplace_back(blob->data, blob->data + blob->size);
        return 1;
    }
    bool waitUntilHolding() {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, 10s, [this] { return holding; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(mutex);
        holding = false;
        changed.notify_all();
    }
    int callCount() {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
    std::vector<IsolationState> states() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<IsolationState> result;
        for (const auto& blob : blobs) result.push_back(decodeIsolation(blob).value_or(IsolationState{true, {"torn"}}));
        return result;
    }
};

HeldDriver& driver() {
    static HeldDriver instance;
    return instance;
}

void* const kCore = reinterpret_cast<void*>(0x5A5A0000);

class StatusRecorder : public lm::IKPAPISettings {
public:
    std::vector<std::wstring> getMultiString(const std::string&, const std::vector<std::wstring>& d) override {
        return d;
    }
    std::int32_t getInt(const std::string&, std::int32_t defaultValue) override { return defaultValue; }
    std::wstring getString(const std::string&, const std::wstring& d) override { return d; }
    nlohmann::json getJsonValue(const std::string&) override { return nullptr; }
    bool set(const std::string&, const std::wstring&) override { return false; }
    bool set(const std::string& name, std::int32_t value) override {
        std::lock_guard<std::mutex> guard(mutex);
        writes.emplace_back(name, value);
        return true;
    }
    bool sendNotification(const std::string&, const nlohmann::json&) override { return false; }

    std::vector<std::pair<std::string, std::int32_t>> statusWrites() {
        std::lock_guard<std::mutex> guard(mutex);
        return writes;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<std::string, std::int32_t>> writes;
};

bool logged(const std::string& line) {
    for (const std::string& message : testing_support::ProcessLogMessages())
        if (message == line) return true;
    return false;
}

}  // namespace

extern "C" std::int32_t __stdcall KIV2ConfigureDriver(void* core, std::uint32_t code, const KIV2Buffer* blob) {
    EXPECT_EQ(core, kCore);
    EXPECT_EQ(code, 20101u);
    return driver().configure(blob);
}

TEST(DriverOrder, AnOverlappingLaterNotificationWaitsForTheDriverCallBeforeIt) {
    driver().reset();
    testing_support::ClearProcessLog();
    StatusRecorder client;
    kiv2::um::DNSSettings handler(kCore);
    handler.setKPAPI(&client);

    {
        std::lock_guard<std::mutex> guard(driver().mutex);
        driver().holdNext = true;
    }
    std::thread first([&] {
        handler.onSettingsChangedCallback({{kIsolationEnabledSetting, 1}, {kIsolationDomainsSetting, {"a.example"}}});
    });
    ASSERT_TRUE(driver().waitUntilHolding());

    std::thread second([&] {
        handler.onSettingsChangedCallback({{kIsolationEnabledSetting, 0}, {kIsolationDomainsSetting, {"b.example"}}});
    });
    // The list line is logged under the handler's lock, just before the blob is encoded.
    const std::string secondEncoded = " D: kiv2::um::DNSSettings::onDomains: list: [\"b.example\"]";
    for (int i = 0; i < 1000 && !logged(secondEncoded); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(logged(secondEncoded)) << "the second notification could not take the handler's lock";
    std::this_thread::sleep_for(300ms);  // time enough to overtake, were it allowed to
    EXPECT_EQ(driver().callCount(), 2) << "the newer blob reached the driver while the older one was in it";

    driver().release();
    first.join();
    second.join();

    const std::vector<IsolationState> expected = {{false, {}}, {true, {"a.example"}}, {false, {"b.example"}}};
    EXPECT_EQ(driver().states(), expected);
    const std::vector<std::pair<std::string, std::int32_t>> statuses = {{kIsolationStatusSetting, 1},
                                                                        {kIsolationStatusSetting, 0}};
    EXPECT_EQ(client.statusWrites(), statuses) << "the status follows the driver's order";
}

TEST(DriverOrder, AttachingWhileANotificationIsInTheDriverSendsAfterIt) {
    driver().reset();
    StatusRecorder client;
    kiv2::um::DNSSettings handler(kCore);
    {
        std::lock_guard<std::mutex> guard(driver().mutex);
        driver().holdNext = true;
    }
    std::thread early([&] { handler.onSettingsChangedCallback({{kIsolationDomainsSetting, {"early.example"}}}); });
    ASSERT_TRUE(driver().waitUntilHolding());
    std::thread attach([&] { handler.setKPAPI(&client); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(driver().callCount(), 1) << "the attach's blob overtook the notification's";
    driver().release();
    early.join();
    attach.join();

    // The attach reads the absent settings (flag 0; domains unreadable, so the list stays). The
    // client was stored before the notification's driver call returned, so that notification
    // records its applied flag; the attach itself records nothing.
    const std::vector<IsolationState> expected = {{false, {"early.example"}}, {false, {"early.example"}}};
    EXPECT_EQ(driver().states(), expected);
    const std::vector<std::pair<std::string, std::int32_t>> statuses = {{kIsolationStatusSetting, 0}};
    EXPECT_EQ(client.statusWrites(), statuses);
}
