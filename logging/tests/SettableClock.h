#pragma once
// A refresh clock that the test sets, so that the once-a-minute refresh can be driven without
// waiting. While `now` is 0 it is the system's tick count, and says so.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "logging/RefreshClock.h"

namespace testing_support {

class SettableClock : public QvZrbLogging::RefreshClock {
public:
    std::uint64_t Now() override {
        const std::uint64_t set = now;
        return set != 0 ? set : GetTickCount64();
    }
    bool QuickChecksMayTrustThreshold() const override { return now == 0; }

    // Milliseconds; 0: the system's tick count.
    std::atomic<std::uint64_t> now{0};
};

}  // namespace testing_support
