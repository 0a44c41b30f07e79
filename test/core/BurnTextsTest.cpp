/*
 * Checks the wording and rounding of a run's result texts and how a chart's vertical range follows
 * the iteration times. Times added to the run statistics yield the total, average and extremes
 * that the texts print, in either of two number styles. The axis tracker keeps its range between
 * calls, so each of its tests feeds one tracker a sequence in which every answer depends on the
 * times before it.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "burn/AxisTracker.h"
#include "report/BurnTexts.h"

using namespace vornex;

namespace {

// The decimal separator comes first, then the thousands separator.
const TFormatSettings English{".", ","};
const TFormatSettings German{",", "."};

TEST(BurnTexts, ResultTextsUseTheirPrecisionAndDecimals)
{
    EXPECT_EQ(MinMaxText(1.234567, 0.5, English), "Max = 1.23457 s, Min = 0.50000 s");
    EXPECT_EQ(MinMaxText(0.0, 0.0, English), "Max = 0.00000 s, Min = 0.00000 s");
    // The total is rounded to six significant digits and then padded to six decimals: 12.3456789
    // becomes 12.3457 and prints as 12.345700, while 1234.5678 becomes 1234.57.
    EXPECT_EQ(TotalTimeText(12.3456789L, English), "Total time 12.345700 s");
    EXPECT_EQ(TotalTimeText(1234.5678L, German), "Total time 1.234,570000 s");
    EXPECT_EQ(TotalTimeText(0.0L, English), "Total time 0.000000 s");
    // Unlike the total, the average is rounded to three decimals whatever its size.
    EXPECT_EQ(AverageText(0.0123456, English), "Avg time: 0.012 s");
    EXPECT_EQ(AverageText(98765.4321, German), "Avg time: 98.765,432 s");
}

TEST(BurnTexts, AverageOfNoIterationsIsNan)
{
    TRunStatistics run;
    EXPECT_TRUE(std::isnan(run.Average()));
    EXPECT_EQ(AverageText(run.Average(), English), "Avg time: NAN s");
    for (long double time : {1.0L, 0.5L, 0.75L, 0.75L})
        run.Add(time);
    EXPECT_DOUBLE_EQ(run.Average(), 0.75);
}

TEST(BurnTexts, SummaryIsTheWindowsThreeResultTexts)
{
    TRunStatistics run;
    EXPECT_EQ(SummaryText(run, English), "Total time 0.000000 s\nAvg time: NAN s\nMax = 0.00000 s, Min = 0.00000 s\n");
    // The four times add up to 1.0, so the average is 0.25. All of them are exact in binary, so no
    // rounding error can reach the texts.
    for (long double time : {0.25L, 0.5L, 0.125L, 0.125L})
        run.Add(time);
    EXPECT_EQ(SummaryText(run, German), "Total time 1,000000 s\nAvg time: 0,250 s\nMax = 0,50000 s, Min = 0,12500 s\n");
}

// One time fed to the tracker, with the move it must report and both ends of the axis afterwards.
struct TrackStep {
    long double time;
    TAxisTracker::TMove move;
    double top;
    double bottom;
};

using Move = TAxisTracker::TMove;

TEST(AxisTracker, FollowsTheDataWithAMargin)
{
    const TrackStep steps[] = {
        {1.0L, Move::Top, static_cast<double>(1.0L * 1.05L), 1.0e8},
        // Not above the top: the bottom leaves its initial 1e8.
        {0.9L, Move::Bottom, static_cast<double>(1.0L * 1.05L), static_cast<double>(0.9L * 0.95L)},
        // Inside the range: nothing moves.
        {1.0L, Move::None, static_cast<double>(1.0L * 1.05L), static_cast<double>(0.9L * 0.95L)},
        {2.0L, Move::Top, static_cast<double>(2.0L * 1.05L), static_cast<double>(0.9L * 0.95L)},
        {0.1L, Move::Bottom, static_cast<double>(2.0L * 1.05L), static_cast<double>(0.1L * 0.95L)},
    };
    TAxisTracker tracker;
    for (const TrackStep& step : steps) {
        SCOPED_TRACE(static_cast<double>(step.time));
        EXPECT_EQ(tracker.Track(step.time), step.move);
        EXPECT_EQ(tracker.AxisTop(), step.top);
        EXPECT_EQ(tracker.AxisBottom(), step.bottom);
    }
}

TEST(AxisTracker, ATimeEqualToTheTopIsComparedWithTheBottom)
{
    TAxisTracker tracker;
    tracker.Track(1.0L);
    // Feeding back the tracker's own top makes the two equal to the last bit, which recomputing
    // 1.0L * 1.05L in long double would not ensure.
    const long double top = tracker.AxisTop();
    // Only a time strictly above the top moves it. The bottom is still at 1e8 here, so 1.05 falls
    // below it and the bottom becomes 1.05 * 0.95 = 0.9975.
    EXPECT_EQ(tracker.Track(top), Move::Bottom);
    EXPECT_EQ(tracker.AxisTop(), static_cast<double>(top));
    EXPECT_EQ(tracker.AxisBottom(), static_cast<double>(top * 0.95L));
}

TEST(AxisTracker, FirstTimeOfZeroStillMovesTheTop)
{
    TAxisTracker tracker;
    // The first zero counts as above the initial top, the second lies below the initial bottom,
    // and the third finds both ends at zero and moves nothing.
    EXPECT_EQ(tracker.Track(0.0L), Move::Top);
    EXPECT_EQ(tracker.AxisTop(), 0.0);
    EXPECT_EQ(tracker.Track(0.0L), Move::Bottom);
    EXPECT_EQ(tracker.AxisBottom(), 0.0);
    EXPECT_EQ(tracker.Track(0.0L), Move::None);
}

} // namespace
