/*
 * Polls a condition against a 64-bit tick deadline, which does not wrap as a 32-bit one could.
 */
#include "tests/support/Waiting.h"

namespace testing_support {

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD pollMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (GetTickCount64() < end) {
        if (condition()) return true;
        Sleep(pollMs);
    }
    return condition();
}

}  // namespace testing_support
