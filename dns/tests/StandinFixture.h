#pragma once
// A fresh state directory of the stand-in core and settings platform for each test case, and
// readers of what they recorded: the driver's configurations, the event order, the settings.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dns/tests/IsolationBlob.h"
#include "tests/support/StandinState.h"
#include "tests/support/Waiting.h"

namespace dns_tests {

class StandinFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::milliseconds kWaitBound{testing_support::kWaitBoundMs};

    void SetUp() override;
    void TearDown() override;

    void writeSettings(const nlohmann::json& settings) const;
    void writeControl(const nlohmann::json& control) const;
    // Any other file of the state directory (raw-settings.json, event-<kind>-<n>).
    void writeStateFile(const std::wstring& name, const std::string& content) const;
    // Every configure-driver call the core stand-in saw, in call order.
    std::vector<nlohmann::json> driverCalls() const { return stateFolder->DriverCalls(); }
    std::vector<IsolationState> driverStates() const;
    // Events of one kind, or all of them for an empty kind, in the order they happened.
    std::vector<nlohmann::json> events(const std::string& kind = std::string()) const {
        return stateFolder->Events(kind);
    }
    // Values of the per-user status written through the settings platform, in order.
    std::vector<std::int32_t> statusWrites() const;

    // Hands a settings-changed text to the platform, which delivers it on one of its threads.
    void dropNotification(const std::string& text);
    // Drops it and waits until the platform has delivered every callback expected so far.
    void notify(const std::string& text);
    // Counts one more callback (a connect, a dropped notification) expected to be delivered.
    void expectCallback(unsigned count = 1) { expectedCallbacks += count; }
    // Waits until the expected callbacks have returned; false after the timeout.
    bool waitForCallbacks(std::chrono::milliseconds timeout = kWaitBound) const;
    // Callbacks the platform has delivered since the test case began.
    long deliveredCallbacks() const;
    long maxCallbacksInFlight() const;

    // Process log lines ("<mark>: <tag>: <message>") whose tag starts with `tagPrefix`.
    static std::vector<std::string> logLines(const std::string& tagPrefix = "kiv2::um::");

    // A registration of the test's own with the stand-in core, for the cases that wire handler
    // and client by hand; null if refused.
    void* registerCore() const;

    // testing_support::WaitUntil with the tests' one bound.
    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWaitBound);

    HANDLE stopEvent = nullptr;

private:
    std::unique_ptr<testing_support::StandinState> stateFolder;
    long deliveredAtStart = 0;
    unsigned expectedCallbacks = 0;
    unsigned dropped = 0;
};

}  // namespace dns_tests
