#pragma once

#include <cstdint>

namespace vornex {

// The largest and smallest of the values added so far; both 0 before the first, as a chart
// reports them for an empty series.
class TExtremes {
public:
    void Add(double value)
    {
        if (FCount == 0 || value > FLargest)
            FLargest = value;
        if (FCount == 0 || value < FSmallest)
            FSmallest = value;
        ++FCount;
    }

    void Clear() { *this = {}; }
    double Largest() const { return FLargest; }
    double Smallest() const { return FSmallest; }

private:
    int64_t FCount = 0;
    double FLargest = 0.0;
    double FSmallest = 0.0;
};

} // namespace vornex
