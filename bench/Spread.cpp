/*
 * Sorts a by-value copy of the figures and picks its ends and middle: 4, 1, 3, 2 gives 1, 2.5 and
 * 4.
 */
#include "bench/Spread.h"

#include <algorithm>

namespace bench {

Spread SpreadOf(std::vector<double> values) {
    Spread spread;
    if (values.empty()) return spread;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    spread.min = values.front();
    spread.max = values.back();
    spread.median = values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return spread;
}

}  // namespace bench
