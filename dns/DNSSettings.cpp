#include "dns/DNSSettings.h"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>

#include "dns/SettingNames.h"
#include "logging/QvZrbLog.h"
#include "msgpack/EncodeIsolation.h"
#include "platform/KIV2Api.h"

namespace kiv2::um {
namespace {

using QvZrbLogging::LogLevelDebug;
using QvZrbLogging::LogLevelWarning;

// The JSON library's own conversion, except that a floating-point value whose truncation does not
// fit 32 bits (undefined for a plain conversion) gives INT32_MIN, as the processor's truncating
// conversion does: such a flag is nonzero, so it counts as on.
std::int32_t flagValue(const nlohmann::json& number) {
    if (number.is_number_float()) {
        double value = std::trunc(number.get<double>());
        if (!(value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()))
            return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(value);
    }
    return number.get<std::int32_t>();
}

}  // namespace

DNSSettings::DNSSettings(void* core) : core(core) {}

void DNSSettings::onConnect() { QvZrbLogTagW(LogLevelDebug, "kiv2::um::DNSSettings::onConnect", L"connected"); }

void DNSSettings::onDisconnect() {
    QvZrbLogTagW(LogLevelDebug, "kiv2::um::DNSSettings::onDisconnect", L"disconnected");
}

std::int32_t DNSSettings::configureDriver(const std::vector<std::uint8_t>& blob) {
    KIV2Buffer buffer{blob.data(), static_cast<std::uint32_t>(blob.size())};
    return KIV2ConfigureDriver(core, kKIV2DriverCodeDnsIsolation, &buffer);
}

void DNSSettings::setKPAPI(lm::IKPAPISettings* newClient) {
    static constexpr char kTag[] = "kiv2::um::DNSSettings::setKPAPI";
    try {
        QvZrbLogTagW(LogLevelDebug, kTag, L"");
        client.store(newClient);
        if (!newClient) return;

        std::lock_guard<std::recursive_mutex> state(mutex);
        isolation = newClient->getInt(kIsolationEnabledSetting, 0) != 0;
        QvZrbLogTagW(LogLevelDebug, kTag, L"isolation: %d", isolation ? 1 : 0);
        onDomains(newClient->getJsonValue(kIsolationDomainsSetting));
        std::vector<std::uint8_t> blob = encodeIsolation(isolation, domains);
        std::lock_guard<std::recursive_mutex> order(driverOrder);
        configureDriver(blob);
    } catch (const std::exception& e) {
        QvZrbLogTagW(LogLevelWarning, kTag, L"Exception: %hs", e.what());
    }
}

void DNSSettings::onDomains(const nlohmann::json& value) {
    std::vector<std::string> next;
    if (!takeDomains(value, next)) return;
    domains.swap(next);
}

// The list is made apart and then swapped in: memory that runs out on the way leaves `domains` as
// it was. A non-string element keeps the strings before it, as the JSON library's conversion
// leaves them.
bool DNSSettings::takeDomains(const nlohmann::json& value, std::vector<std::string>& next) {
    if (!value.is_array()) return false;
    // The list's text is made only for a line that will be written: it costs more than taking the
    // list itself, and at the default level the line is suppressed.
    if (QvZrbLogIsEnabled(LogLevelDebug))
        QvZrbLogTagW(LogLevelDebug, "kiv2::um::DNSSettings::onDomains", L"list: %hs", value.dump().c_str());
    next.reserve(value.size());
    try {
        for (const nlohmann::json& element : value) next.push_back(element.get<std::string>());
    } catch (const nlohmann::json::type_error&) {
        domains.swap(next);
        throw;
    }
    return true;
}

// A notification cut short by exhausted memory changes nothing: the state is replaced only once
// its blob is made and the driver's turn taken, so the next notification is compared with what
// the driver last received.
void DNSSettings::onSettingsChangedCallback(const lm::SettingsMap& changes) {
    static constexpr char kTag[] = "kiv2::um::DNSSettings::onSettingsChangedCallback";
    try {
        std::unique_lock<std::recursive_mutex> state(mutex);
        std::int32_t value = isolation ? 1 : 0;
        auto flag = changes.find(kIsolationEnabledSetting);
        if (flag != changes.end() && flag->second.is_number()) value = flagValue(flag->second);
        const bool nextIsolation = value != 0;
        const bool changed = nextIsolation != isolation;
        if (changed) QvZrbLogTagW(LogLevelDebug, kTag, L"isolation: %d", nextIsolation ? 1 : 0);

        std::optional<std::vector<std::uint8_t>> blob;
        std::vector<std::string> nextDomains;
        bool newList = false;
        auto list = changes.find(kIsolationDomainsSetting);
        if (list != changes.end()) {
            try {
                newList = takeDomains(list->second, nextDomains);
            } catch (const nlohmann::json::type_error&) {
                isolation = nextIsolation;  // as a flag taken before the bad list
                throw;
            }
            blob = encodeIsolation(nextIsolation, newList ? nextDomains : domains);
        } else if (changed) {
            blob = encodeIsolation(nextIsolation, domains);
        }
        if (!blob) return;

        // Take the driver's turn before the state lock goes: the driver is called without that
        // lock, yet no older blob (and no older status) can overtake a newer one.
        std::lock_guard<std::recursive_mutex> order(driverOrder);
        isolation = nextIsolation;
        if (newList) domains.swap(nextDomains);
        // The status records the flag of the blob the driver accepted; `isolation` may have moved
        // on by then, and is not read without the state lock.
        const bool applied = isolation;
        state.unlock();
        if ((configureDriver(*blob) & 0xFF) == 0) return;
        if (lm::IKPAPISettings* current = client.load()) current->set(kIsolationStatusSetting, applied ? 1 : 0);
    } catch (const std::exception& e) {
        QvZrbLogTagW(LogLevelWarning, kTag, L"Exception: %hs", e.what());
    }
}

}  // namespace kiv2::um
