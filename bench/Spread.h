#pragma once
// The spread of a benchmark's repeated figures: least, median and greatest.
#include <vector>

namespace bench {

struct Spread {
    double min = 0, median = 0, max = 0;
};

// The median of an even count is the mean of the middle two. An empty list gives zeros.
Spread SpreadOf(std::vector<double> values);

}  // namespace bench
