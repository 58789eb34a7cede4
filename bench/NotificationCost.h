#pragma once
// What a settings notification that sets the domain list costs the plug-in with its log at level
// 4, where the handler's debug line of the list is suppressed: parsing the notification and the
// handler's work up to and including the driver call, against the same run with that line
// removed (parse, take the list, encode, the driver call). The two take turns notification by
// notification; the ratio of each round's sums gives the spread.
#include <cstddef>

#include "bench/Spread.h"

namespace startup_bench {

struct NotificationFigures {
    bench::Spread ratio;                // handler / line removed, per round
    double handlerUs = 0, floorUs = 0;  // median microseconds per notification
};

// The process-wide log must be open at the level to measure.
NotificationFigures MeasureNotification(std::size_t domains, int rounds, int notificationsPerRound);

}  // namespace startup_bench
