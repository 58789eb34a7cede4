#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/IKPAPIHandler.h"
#include "settings/IKPAPISettings.h"
#include "settings/PlatformContext.h"
#include "settings/SettingsMap.h"

namespace lm {

// The module's connection to the settings platform: reads and writes single settings, and
// routes the platform's events for the subscribed names to a handler. The handler is not owned;
// its address travels as user data through the platform and must stay valid until the context
// is closed. Takes no lock: the context changes only in the constructor, closeContext and the
// destructor, all on the owner's thread.
class KPAPIClient : public IKPAPISettings {
public:
    // Opens a context, registers the settings-changed callback and subscribes to `names`. Platform
    // failures are logged and leave the client without a context; throws only on exhausted
    // memory and on names that are not valid UTF-8 (the context is then closed again).
    KPAPIClient(IKPAPIHandler* handler, const std::vector<std::string>& names);
    ~KPAPIClient() override;

    KPAPIClient(const KPAPIClient&) = delete;
    KPAPIClient& operator=(const KPAPIClient&) = delete;

    // Closes the platform context if one is open; once it returns no callback arrives.
    void closeContext();

    std::vector<std::wstring> getMultiString(const std::string& name,
                                             const std::vector<std::wstring>& defaultValue) override;
    std::int32_t getInt(const std::string& name, std::int32_t defaultValue) override;
    std::wstring getString(const std::string& name, const std::wstring& defaultValue) override;
    // JSON null when the setting cannot be read or is not a JSON document of bounded depth.
    nlohmann::json getJsonValue(const std::string& name) override;
    bool set(const std::string& name, const std::wstring& value) override;
    bool set(const std::string& name, std::int32_t value) override;
    // Sends {"rl":name,"rv":value}; false without calling the platform when `value` is not an
    // object. Throws on texts that are not valid UTF-8.
    bool sendNotification(const std::string& name, const nlohmann::json& value) override;

    // The map of a settings-changed notification: dotted names to values; empty (and logged) when
    // the text is not a JSON object. Null text: empty, nothing logged. Never throws.
    static SettingsMap parseSettings(const char* text);

private:
    PlatformContext context;
};

}  // namespace lm
