#pragma once

#include <cstdint>

#include "common/Extremes.h"

namespace vornex {

// What every reader of a run shows: how many iterations were timed, their total in
// extended precision and the largest and smallest time.
struct TRunStatistics {
    int32_t Done = 0;
    long double Total = 0.0L;
    TExtremes Times;

    void Add(long double time)
    {
        ++Done;
        Total += time;
        Times.Add(static_cast<double>(time));
    }
    double Largest() const { return Times.Largest(); }
    double Smallest() const { return Times.Smallest(); }
    // Total / Done in extended, rounded to double: NaN before the first iteration.
    double Average() const { return static_cast<double>(Total / static_cast<long double>(Done)); }
};

} // namespace vornex
