/*
 * Feeds a decimated series values with one lone spike and, where the length allows, one lone dip,
 * then compares its points with the full list kept beside it. The helper walks the points in order
 * and recomputes each one's range, minimum, maximum and mean, so a value lost or counted twice
 * shows up. The tests add that the memory held does not grow and that odd or too small point
 * limits are refused.
 */
#include "burn/DecimatedSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/SeededRandom.h"

using namespace vornex;

namespace {

// Every point against the values it stands for, and the points together against all of them.
void ExpectPointsOf(const TDecimatedSeries& series, const std::vector<double>& values)
{
    ASSERT_EQ(series.Count(), static_cast<int64_t>(values.size()));
    ASSERT_LE(series.Size(), series.MaxPoints());
    int64_t next = 0;
    for (int32_t index = 0; index < series.Size(); ++index) {
        const TSeriesPoint point = series.Point(index);
        // Points must follow one another without a gap or an overlap, so each starts where the one
        // before ended.
        ASSERT_EQ(point.First, next) << "point " << index;
        ASSERT_GT(point.Count, 0);
        ASSERT_LE(point.First + point.Count, series.Count());
        const auto first = values.begin() + point.First;
        const auto last = first + point.Count;
        ASSERT_EQ(point.Min, *std::min_element(first, last)) << "point " << index;
        ASSERT_EQ(point.Max, *std::max_element(first, last)) << "point " << index;
        const double mean = std::accumulate(first, last, 0.0) / static_cast<double>(point.Count);
        // The tolerance is relative to the mean, which works because the test's values are all
        // above zero.
        ASSERT_NEAR(point.Mean, mean, 1e-12 * mean) << "point " << index;
        next = point.First + point.Count;
    }
    EXPECT_EQ(next, series.Count());
}

TEST(DecimatedSeries, KeepsALoneSpikeAndDipWithinItsPointsAtAnyLength)
{
    // 64, 65 and 131 values fill 64 points exactly, exceed them by one, and exceed them twice over
    // with a remainder.
    const struct {
        int32_t MaxPoints;
        int64_t Length;
    } cases[] = {
        {64, 1}, {64, 2}, {64, 63}, {64, 64}, {64, 65}, {64, 131}, {64, 100'003}, {2, 1'001}, {1024, 1'000'000},
    };
    for (const auto& c : cases) {
        for (const int64_t spike : {int64_t{0}, c.Length / 2, c.Length - 1}) {
            SCOPED_TRACE(std::to_string(c.Length) + " values in " + std::to_string(c.MaxPoints) + " points, spike at "
                         + std::to_string(spike));
            TDecimatedSeries series(c.MaxPoints);
            const size_t bytes = series.BytesHeld();
            TSeededRandom random(static_cast<uint64_t>(c.Length));
            std::vector<double> values;
            for (int64_t i = 0; i < c.Length; ++i) {
                // With 63 values and the spike at 31 the dip lands at 52; with one or two values
                // it falls on the spike, which wins.
                const int64_t dip = (spike + c.Length / 3) % c.Length;
                values.push_back(i == spike ? 50.0 : i == dip && i != spike ? 0.02 : random.Uniform(1.0, 1.01));
                series.Add(values.back());
            }
            ExpectPointsOf(series, values);
            EXPECT_EQ(series.BytesHeld(), bytes);
            if (c.Length > c.MaxPoints) {
                EXPECT_GT(series.Size(), c.MaxPoints / 2);
            }
            const TSeriesPoint last = series.Point(series.Size() - 1);
            // Dividing by the width finds the point only if all points before the last are full:
            // at width 4, value 65 belongs to point 16, which holds 64 to 67.
            const TSeriesPoint held = series.Point(static_cast<int32_t>(spike / series.Width()));
            EXPECT_EQ(held.Max, 50.0);
            EXPECT_LE(held.First, spike);
            EXPECT_GT(held.First + held.Count, spike);
            EXPECT_LE(last.Count, series.Width());
        }
    }
}

TEST(DecimatedSeries, RefusesAnOddOrTooSmallNumberOfPoints)
{
    for (int32_t points : {-2, 0, 1, 3, 1023})
        EXPECT_THROW(TDecimatedSeries{points}, std::invalid_argument) << points;
    EXPECT_EQ(TDecimatedSeries(2).MaxPoints(), 2);
}

} // namespace
