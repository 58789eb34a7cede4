#pragma once
#include "settings/SettingsMap.h"

namespace lm {

// Receives the settings platform's events. Called on the platform's threads, which may overlap;
// an implementation serialises its own state and lets no exception escape.
class IKPAPIHandler {
public:
    virtual ~IKPAPIHandler() = default;
    virtual void onConnect() = 0;
    virtual void onDisconnect() = 0;
    virtual void onSettingsChangedCallback(const SettingsMap& settings) = 0;
};

}  // namespace lm
