#pragma once
#include <cstdint>

namespace lm {

// The plain callbacks that KPAPIClient hands to the settings platform. They run on the
// platform's threads, may overlap, keep no state and take no lock. Each returns 0 and lets no
// exception out: one that a handler or exhausted memory raises is logged at level 3 as
// "Exception: %hs" with the callback's name as tag, and the event is lost.

// On-connect and on-disconnect of the parameter record: the handler comes from the context's
// user data.
std::int32_t __cdecl OnConnect(void* context);
std::int32_t __cdecl OnDisconnect(void* context);

// Registered with command 4: `userData` is the handler, `json` the notification (may be null).
// The handler receives the parsed map on every notification, also when it is empty.
std::int32_t __cdecl OnSettingsChanged(std::uint32_t ignored, void* userData, const char* json);

}  // namespace lm
