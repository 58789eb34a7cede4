#pragma once
// A named mutex held for one scope. Test processes of one prefix whose steps must not interleave
// take the same name. A mutex whose holder died counts as taken: the step it was in is over.
#include <windows.h>

#include "base/UniqueAny.h"
#include "tests/support/Waiting.h"

namespace testing_support {

class NamedLock {
public:
    explicit NamedLock(const wchar_t* name, DWORD timeoutMs = kWaitBoundMs);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // False if the mutex could not be made or was not had within the bound.
    bool Held() const { return held; }

private:
    qv::base::UniqueHandle mutex;
    bool held = false;
};

}  // namespace testing_support
