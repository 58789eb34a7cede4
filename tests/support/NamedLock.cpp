/*
 * Holds a named mutex for the object's lifetime, if it was obtained within the timeout.
 */
#include "tests/support/NamedLock.h"

namespace testing_support {

NamedLock::NamedLock(const wchar_t* name, DWORD timeoutMs) : mutex(CreateMutexW(nullptr, FALSE, name)) {
    if (!mutex) return;
    const DWORD result = WaitForSingleObject(mutex.Get(), timeoutMs);
    // An abandoned mutex is owned after the wait too, so it must also be released.
    held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

NamedLock::~NamedLock() {
    if (held) ReleaseMutex(mutex.Get());
}

}  // namespace testing_support
