#pragma once
// The isolation handler's two neighbours as the test program's own: the configure-driver function
// (defined here in place of the core library's) and a settings client. Portable: used by the
// Windows tests and by the native check build.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dns/tests/IsolationBlob.h"
#include "settings/IKPAPISettings.h"

namespace dns_tests {

// The core handle the handler is made with; the driver checks that it comes back.
void* const kFakeCore = reinterpret_cast<void*>(0x5A5A0000);

// Records every blob and answers with `result`; can hold the next call inside the driver until
// released.
struct FakeDriver {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> blobs;
    std::int32_t result = 1;
    bool holdNext = false;
    bool holding = false;
    int calls = 0;

    void reset();
    std::int32_t configure(const std::uint8_t* data, std::uint32_t size);
    bool waitUntilHolding();
    void release();
    int callCount();
    // Every blob decoded; one that does not decode shows as on with the single domain "torn".
    std::vector<IsolationState> states();
    std::vector<std::vector<std::uint8_t>> received();
};

FakeDriver& fakeDriver();

// Reads answer with `flag` (getInt) and `domains` (getJsonValue, null: unreadable); integer
// writes are recorded and answered with `setResult`.
class FakeClient : public lm::IKPAPISettings {
public:
    std::vector<std::wstring> getMultiString(const std::string&, const std::vector<std::wstring>& d) override {
        return d;
    }
    std::int32_t getInt(const std::string&, std::int32_t defaultValue) override;
    std::wstring getString(const std::string&, const std::wstring& d) override { return d; }
    nlohmann::json getJsonValue(const std::string&) override;
    bool set(const std::string&, const std::wstring&) override { return false; }
    bool set(const std::string& name, std::int32_t value) override;
    bool sendNotification(const std::string&, const nlohmann::json&) override { return false; }

    std::vector<std::pair<std::string, std::int32_t>> statusWrites();

    bool hasFlag = false;
    std::int32_t flag = 0;
    nlohmann::json domains;
    bool setResult = true;

private:
    std::mutex mutex;
    std::vector<std::pair<std::string, std::int32_t>> writes;
};

}  // namespace dns_tests
