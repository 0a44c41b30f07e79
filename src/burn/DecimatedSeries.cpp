/*
 * Starts and merges the points that Add fills, keeping sums instead of means so that merging only
 * adds and Point divides on reading.
 */
#include "burn/DecimatedSeries.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vornex {

TDecimatedSeries::TDecimatedSeries(int32_t maxPoints)
{
    // An odd count would leave one point without a partner when merging.
    if (maxPoints < 2 || maxPoints % 2 != 0)
        throw std::invalid_argument("TDecimatedSeries: " + std::to_string(maxPoints)
                                    + " points, where an even number from 2 is needed");
    FPoints.resize(static_cast<size_t>(maxPoints));
}

TSeriesPoint TDecimatedSeries::Point(int32_t index) const
{
    const TPoint& point = FPoints[static_cast<size_t>(index)];
    // The last point may be part full, so its mean divides by FFill.
    const int64_t count = index == FSize - 1 ? FFill : FWidth;
    return {index * FWidth, count, point.Min, point.Max, point.Sum / static_cast<double>(count)};
}

void TDecimatedSeries::StartPoint(double value)
{
    if (FSize == MaxPoints()) {
        // Works in place: slot merged never lies past the pair it reads.
        for (int32_t merged = 0; merged < FSize / 2; ++merged) {
            const TPoint& left = FPoints[2 * static_cast<size_t>(merged)];
            const TPoint& right = FPoints[2 * static_cast<size_t>(merged) + 1];
            FPoints[static_cast<size_t>(merged)]
                = {std::min(left.Min, right.Min), std::max(left.Max, right.Max), left.Sum + right.Sum};
        }
        FSize /= 2;
        FWidth *= 2;
    }
    // With 4 full points of width 1, the fifth value lands at index 2, First 4.
    FPoints[static_cast<size_t>(FSize++)] = {value, value, value};
    FFill = 1;
}

} // namespace vornex
