#include "settings/KPAPICallbacks.h"

#include <exception>

#include "logging/QvZrbLog.h"
#include "platform/KPApi.h"
#include "settings/IKPAPIHandler.h"
#include "settings/KPAPIClient.h"

namespace lm {
namespace {
using QvZrbLogging::LogLevelDebug;
using QvZrbLogging::LogLevelWarning;

// The platform's thread is not the module's to end: whatever a callback lets out (a handler's
// exception, exhausted memory) ends here, logged, and the event it was handling is lost.
template <typename Call>
std::int32_t Guarded(const char* tag, Call call) {
    try {
        call();
    } catch (const std::exception& e) {
        QvZrbLogTagW(LogLevelWarning, tag, L"Exception: %hs", e.what());
    } catch (...) {
        QvZrbLogTagW(LogLevelWarning, tag, L"Exception: %hs", "unknown");
    }
    return 0;
}

}  // namespace

// A client is always constructed with a handler, but the address comes back from foreign code:
// a null one is skipped rather than called through.

std::int32_t __cdecl OnConnect(void* context) {
    return Guarded("OnConnect", [context] {
        QvZrbLogTagW(LogLevelDebug, "OnConnect", L"Connected");
        if (auto* handler = static_cast<IKPAPIHandler*>(QVKP_QueryUserData(context))) handler->onConnect();
    });
}

std::int32_t __cdecl OnDisconnect(void* context) {
    return Guarded("OnDisconnect", [context] {
        QvZrbLogTagW(LogLevelDebug, "OnDisconnect", L"Disconnected");
        if (auto* handler = static_cast<IKPAPIHandler*>(QVKP_QueryUserData(context))) handler->onDisconnect();
    });
}

std::int32_t __cdecl OnSettingsChanged(std::uint32_t, void* userData, const char* json) {
    return Guarded("OnSettingsChanged", [userData, json] {
        const SettingsMap settings = KPAPIClient::parseSettings(json);
        if (auto* handler = static_cast<IKPAPIHandler*>(userData)) handler->onSettingsChangedCallback(settings);
    });
}

}  // namespace lm
