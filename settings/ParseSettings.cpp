// KPAPIClient::parseSettings lives apart from the rest of the client: it needs no platform call,
// so a program that only parses notifications does not import the settings platform.
#include <exception>

#include "logging/QvZrbLog.h"
#include "settings/FlattenSettings.h"
#include "settings/JsonText.h"
#include "settings/KPAPIClient.h"

namespace lm {

SettingsMap KPAPIClient::parseSettings(const char* text) {
    static constexpr char kTag[] = "lm::KPAPIClient::parseSettings";
    if (!text) return {};
    try {
        const nlohmann::json value = parseJsonText(text);
        if (!value.is_object()) {
            QvZrbLogTagW(QvZrbLogging::LogLevelError, kTag, L"Unexpected json: %hs", text);
            return {};
        }
        SettingsMap settings;
        flattenSettings(std::string(), value, settings);
        return settings;
    } catch (const std::exception& e) {
        // Whatever was flattened before the failure goes with the local map.
        QvZrbLogTagW(QvZrbLogging::LogLevelError, kTag, L"Parsing error: %hs", e.what());
        return {};
    }
}

}  // namespace lm
