/*
 * Takes the place of the driver by defining KIV2ConfigureDriver, so that configurations land in
 * one process-wide FakeDriver, which keeps the raw blobs for tests to read or decode. With
 * holdNext set, the next call parks inside configure: a test waits for it in waitUntilHolding and
 * lets it go with release. One mutex guards the blobs, the counter and the hold flags. The fake
 * client answers reads from plain fields and records its writes under a mutex of its own.
 */
#include "dns/tests/FakeDriver.h"

#include <gtest/gtest.h>

#include "platform/KIV2Api.h"

using namespace std::chrono_literals;

namespace dns_tests {

void FakeDriver::reset() {
    std::lock_guard<std::mutex> guard(mutex);
    blobs.clear();
    calls = 0;
    result = 1;
    holdNext = holding = false;
}

std::int32_t FakeDriver::configure(const std::uint8_t* data, std::uint32_t size) {
    std::unique_lock<std::mutex> guard(mutex);
    // Counted before the hold, so callCount() already includes a parked call whose blob is not
    // stored yet.
    ++calls;
    if (holdNext) {
        holdNext = false;
        holding = true;
        changed.notify_all();
        changed.wait(guard, [this] { return !holding; });
    }
    // Applied when the call returns: of two overlapping calls the later to finish wins.
    blobs.emplace_back(data, data + size);
    return result;
}

bool FakeDriver::waitUntilHolding() {
    std::unique_lock<std::mutex> guard(mutex);
    // As long as every other wait of the tests: reached only when the call never comes.
    return changed.wait_for(guard, 60s, [this] { return holding; });
}

void FakeDriver::release() {
    std::lock_guard<std::mutex> guard(mutex);
    holding = false;
    changed.notify_all();
}

int FakeDriver::callCount() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
}

std::vector<IsolationState> FakeDriver::states() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<IsolationState> decoded;
    // A blob that cannot be decoded becomes a "torn" state instead of being dropped, so a
    // comparison with the expected states fails visibly.
    for (const auto& blob : blobs) decoded.push_back(decodeIsolation(blob).value_or(IsolationState{true, {"torn"}}));
    return decoded;
}

std::vector<std::vector<std::uint8_t>> FakeDriver::received() {
    std::lock_guard<std::mutex> guard(mutex);
    return blobs;
}

FakeDriver& fakeDriver() {
    static FakeDriver instance;
    return instance;
}

std::int32_t FakeClient::getInt(const std::string&, std::int32_t defaultValue) { return hasFlag ? flag : defaultValue; }

nlohmann::json FakeClient::getJsonValue(const std::string&) { return domains; }

bool FakeClient::set(const std::string& name, std::int32_t value) {
    std::lock_guard<std::mutex> guard(mutex);
    writes.emplace_back(name, value);
    return setResult;
}

std::vector<std::pair<std::string, std::int32_t>> FakeClient::statusWrites() {
    std::lock_guard<std::mutex> guard(mutex);
    return writes;
}

}  // namespace dns_tests

extern "C" std::int32_t __stdcall KIV2ConfigureDriver(void* core, std::uint32_t code, const KIV2Buffer* blob) {
    EXPECT_EQ(core, dns_tests::kFakeCore);
    EXPECT_EQ(code, 20101u);
    return dns_tests::fakeDriver().configure(blob->data, blob->size);
}
