#pragma once
#include <cstdint>

namespace QvZrbLogging {

// The clock of the logger's once-a-minute refresh, in milliseconds. The entry points' quick check
// tells whether a refresh is due from the system's tick count (GetTickCount64) alone: between
// refreshes it lets the threshold answer without asking the logger. That is sound only while the
// refresh reads the same clock, so the clock says whether it is that one.
class RefreshClock {
public:
    virtual std::uint64_t Now() = 0;
    // True when Now is the system's tick count, so that the entry points' quick check may trust
    // the threshold between refreshes; false for any other clock (every level check then asks
    // the logger, which reads this clock).
    virtual bool QuickChecksMayTrustThreshold() const = 0;

protected:
    // Never destroyed through this interface: the logger only borrows its clock.
    ~RefreshClock() = default;
};

}  // namespace QvZrbLogging
