#pragma once
// Waiting for a condition that another thread or process brings about. A test never fails for
// a slow machine: every wait has one generous bound, reached only when the awaited thing is not
// coming at all.
#include <windows.h>

#include <functional>

namespace testing_support {

// The bound of every wait for a condition, far beyond what the slowest run needs.
constexpr DWORD kWaitBoundMs = 60000;

// Asks `condition` every `pollMs` until it holds (true) or `timeoutMs` has passed (false); it is
// asked once more at the end, so a zero bound asks it once.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kWaitBoundMs, DWORD pollMs = 10);

}  // namespace testing_support
