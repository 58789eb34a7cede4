#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/IKPAPIHandler.h"
#include "settings/IKPAPISettings.h"
#include "settings/SettingsMap.h"

namespace kiv2::um {

// Keeps the driver's DNS isolation state (flag and domain list) in line with the settings and
// configures the driver whenever it changes. setKPAPI runs on the plug-in's run thread; the
// handler operations run on the settings platform's threads and may overlap one another.
class DNSSettings : public lm::IKPAPIHandler {
public:
    explicit DNSSettings(void* core);
    ~DNSSettings() override = default;

    DNSSettings(const DNSSettings&) = delete;
    DNSSettings& operator=(const DNSSettings&) = delete;

    void onConnect() override;
    void onDisconnect() override;
    void onSettingsChangedCallback(const lm::SettingsMap& changes) override;

    // Attaches a client (initial read and first driver configuration) or, with null, detaches it.
    void setKPAPI(lm::IKPAPISettings* client);
    // Takes the list from a JSON array of strings; anything else leaves it unchanged. Called with
    // `mutex` held. A non-string element throws and keeps the strings before it.
    void onDomains(const nlohmann::json& value);

private:
    // The list a JSON array of strings names, made in `next`; false when the value is no array.
    // A non-string element throws and swaps the strings before it into `domains`.
    bool takeDomains(const nlohmann::json& value, std::vector<std::string>& next);
    // Sends one blob to the driver; the caller holds `driverOrder`. Returns the driver's result.
    std::int32_t configureDriver(const std::vector<std::uint8_t>& blob);

    void* const core;
    // Written without `mutex`; read by the platform threads after they released it.
    std::atomic<lm::IKPAPISettings*> client{nullptr};
    std::recursive_mutex mutex;
    bool isolation = false;
    std::vector<std::string> domains;
    // Taken while `mutex` is still held and kept across the driver call (and the status write
    // that depends on it), so that blobs reach the driver in the order they were encoded even
    // though the driver is called after `mutex` is released. Lock order: mutex, then driverOrder.
    std::recursive_mutex driverOrder;
};

}  // namespace kiv2::um
