/*
 * Drives each test case through a fresh state folder: settings, control data and notification
 * texts go in as files, and recorded driver calls and events are read back as comparable values.
 * Callback counts come from the probe as running totals, so SetUp takes a baseline that
 * deliveredCallbacks subtracts. Dropping a notification raises the expected count, and
 * waitForCallbacks polls until the delivered count reaches it.
 */
#include "dns/tests/StandinFixture.h"

#include "dns/DNSPlugin.h"
#include "logging/tests/CapturedProcessLog.h"
#include "platform/KIV2Api.h"
#include "standins/probe/KpapiStandinProbe.h"

namespace dns_tests {
namespace {

KpapiStandinCounters counters() {
    KpapiStandinCounters now{};
    readKpapiStandinCounters(now);
    return now;
}

}  // namespace

void StandinFixture::SetUp() {
    stateFolder = std::make_unique<testing_support::StandinState>(L"dns-test");
    ASSERT_TRUE(stateFolder->Ready());
    // Manual reset and initially unsignalled: once set, it stays set for every waiter.
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(stopEvent, nullptr);
    deliveredAtStart = counters().callbacksDelivered;
    testing_support::ClearProcessLog();
}

void StandinFixture::TearDown() {
    // gtest calls TearDown even after a fatal failure in SetUp, so the event may not exist.
    if (stopEvent) CloseHandle(stopEvent);
    stateFolder.reset();
}

void StandinFixture::writeSettings(const nlohmann::json& settings) const {
    ASSERT_TRUE(stateFolder->WriteSettings(settings));
}

void StandinFixture::writeControl(const nlohmann::json& control) const {
    ASSERT_TRUE(stateFolder->WriteControl(control));
}

void StandinFixture::writeStateFile(const std::wstring& name, const std::string& content) const {
    ASSERT_TRUE(stateFolder->Write(name, content));
}

std::vector<IsolationState> StandinFixture::driverStates() const {
    std::vector<IsolationState> states;
    for (const nlohmann::json& call : driverCalls()) {
        IsolationState state;
        state.isolation = call.value("flag", 99) == 1;
        // A missing flag reads as 99 and so is invalid, just as 2 is; the marker domain keeps such
        // a call from passing for a plain off state.
        if (!call.value("valid", false) || call.value("flag", 99) > 1)
            state.domains = {"<invalid blob>"};
        else
            state.domains = call.value("domains", std::vector<std::string>());
        states.push_back(state);
    }
    return states;
}

std::vector<std::int32_t> StandinFixture::statusWrites() const {
    std::vector<std::int32_t> values;
    for (const nlohmann::json& set : events("set")) {
        // A fatal ASSERT cannot be used in a function that returns a value; a wrong name is
        // reported and the walk goes on.
        EXPECT_EQ(set.value("name", std::string()), "kp.current_user.prop.kiv2.dns.isolation.en");
        values.push_back(set.value("value", -99));
    }
    return values;
}

void StandinFixture::dropNotification(const std::string& text) {
    wchar_t name[32];
    _snwprintf(name, 32, L"notify-%08u.txt", dropped++);
    name[31] = L'\0';
    ASSERT_TRUE(stateFolder->Write(name, text)) << text;
    // Reached only once the file is written: a failed write returns above and leaves the expected
    // count alone.
    expectCallback();
}

void StandinFixture::notify(const std::string& text) {
    dropNotification(text);
    ASSERT_TRUE(waitForCallbacks()) << "not delivered: " << text;
}

bool StandinFixture::waitForCallbacks(std::chrono::milliseconds timeout) const {
    return waitFor([this] { return deliveredCallbacks() >= static_cast<long>(expectedCallbacks); }, timeout);
}

long StandinFixture::deliveredCallbacks() const { return counters().callbacksDelivered - deliveredAtStart; }

long StandinFixture::maxCallbacksInFlight() const { return counters().maxCallbacksInFlight; }

std::vector<std::string> StandinFixture::logLines(const std::string& tagPrefix) {
    std::vector<std::string> lines;
    // In " D: kiv2::um::X: text" the tag starts at index 4; the length check keeps compare from
    // throwing on a shorter line.
    for (const std::string& line : testing_support::ProcessLogMessages()) {
        // "<mark>: <tag>: <message>", the mark being two characters.
        if (line.size() >= 4 && line.compare(4, tagPrefix.size(), tagPrefix) == 0) lines.push_back(line);
    }
    return lines;
}

void* StandinFixture::registerCore() const {
    KIV2RegistrationRecord record{};
    record.size = kKIV2RegistrationRecordSize;
    record.kind = kKIV2RegistrationKind;
    record.enabled = 1;
    record.onMessage = &kiv2::um::DNSPlugin::onMessage;
    record.stopEvent = stopEvent;
    return KIV2RegisterPlugin(&record);
}

bool StandinFixture::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return testing_support::WaitUntil(condition, static_cast<DWORD>(timeout.count()), 5);
}

}  // namespace dns_tests
