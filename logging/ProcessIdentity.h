#pragma once
#include <string>

namespace QvZrbLogging {

// What the current process's token says about it. They serve the logger itself, so they neither
// log nor throw: every failure gives the neutral answer (false, empty).

// The effective token is a member of the built-in Administrators group (filtered membership, as
// in an administrator's unelevated process, does not count).
bool IsElevatedAdmin();
// The process runs at the Low mandatory level (exactly; Untrusted is not Low).
bool IsLowIntegrity();
// The process user's SID as text ("S-1-5-18"), empty on failure.
std::wstring GetUserSidString();

}  // namespace QvZrbLogging
