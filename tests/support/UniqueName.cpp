/*
 * Joins stem, process id, tick count and an atomic serial, so threads calling at once get
 * different names.
 */
#include "tests/support/UniqueName.h"

#include <windows.h>

#include <atomic>

namespace testing_support {

std::wstring UniqueName(const std::wstring& stem) {
    static std::atomic<unsigned> serial{0};
    return stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()) + L"-" +
           std::to_wstring(serial++);
}

}  // namespace testing_support
