#include "settings/KPAPICallbacks.h"

#include "logging/QvZrbLog.h"
#include "platform/KPApi.h"
#include "settings/IKPAPIHandler.h"
#include "settings/KPAPIClient.h"

namespace lm {
namespace {
using QvZrbLogging::LogLevelDebug;
}  // namespace

// A client is always constructed with a handler, but the address comes back from foreign code:
// a null one is skipped rather than called through.

std::int32_t __cdecl OnConnect(void* context) {
    QvZrbLogTagW(LogLevelDebug, "OnConnect", L"Connected");
    if (auto* handler = static_cast<IKPAPIHandler*>(QVKP_QueryUserData(context))) handler->onConnect();
    return 0;
}

std::int32_t __cdecl OnDisconnect(void* context) {
    QvZrbLogTagW(LogLevelDebug, "OnDisconnect", L"Disconnected");
    if (auto* handler = static_cast<IKPAPIHandler*>(QVKP_QueryUserData(context))) handler->onDisconnect();
    return 0;
}

std::int32_t __cdecl OnSettingsChanged(std::uint32_t, void* userData, const char* json) {
    const SettingsMap settings = KPAPIClient::parseSettings(json);
    if (auto* handler = static_cast<IKPAPIHandler*>(userData)) handler->onSettingsChangedCallback(settings);
    return 0;
}

}  // namespace lm
