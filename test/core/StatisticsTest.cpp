/*
 * Holds the run statistics and the verdict to figures worked out by hand. ComputeStatistics takes
 * wall and CPU times as two parallel lists, the spread and outliers coming from the first and
 * preemption from comparing both; DecideVerdict then ranks wrong results, an early stop and low
 * stability. The edge cases are those where a formula would divide by zero: no times, a single
 * time, equal times and times of 0.
 */
#include "burn/Statistics.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace vornex;

namespace {

// Giving the same list as CPU time means that wall time never exceeds it, so preemption plays no
// part in the result.
TTimeStatistics WallOnly(const std::vector<double>& wall)
{
    return ComputeStatistics(wall, wall);
}

TEST(Statistics, FiveTimesInAnyOrder)
{
    // Sorted 1 2 3 4 5: mean 3; squares 4+1+0+1+4 = 10, / 4 = 2.5, sd = 1.5811388;
    // P5 at rank 0.05 * 4 = 0.2: 1 + 0.2 = 1.2; P95 at rank 3.8: 4.8; stability 120 / 4.8 = 25.
    const TTimeStatistics s = WallOnly({3, 1, 5, 2, 4});
    EXPECT_EQ(s.Count, 5);
    EXPECT_DOUBLE_EQ(s.Mean, 3.0);
    EXPECT_NEAR(s.StdDev, 1.5811388, 1e-7);
    EXPECT_DOUBLE_EQ(s.Median, 3.0);
    EXPECT_DOUBLE_EQ(s.Min, 1.0);
    EXPECT_DOUBLE_EQ(s.Max, 5.0);
    EXPECT_DOUBLE_EQ(s.P5, 1.2);
    EXPECT_DOUBLE_EQ(s.P95, 4.8);
    EXPECT_NEAR(s.CoefficientOfVariation, 1.5811388 / 3, 1e-7);
    EXPECT_DOUBLE_EQ(s.StabilityPct, 25.0);
    EXPECT_EQ(s.Outliers, 0);
}

// A percentile p lies at rank p * (count - 1), between two sorted values. For the median that is
// 0.5 * 3 = 1.5, halfway from 2 to 3. P5 at 0.15 is 1 + 0.15, and P95 at 2.85 is 3 + 0.85.
TEST(Statistics, EvenCountInterpolatesTheMedianAndPercentiles)
{
    // Ranks 1.5, 0.15 and 2.85 of 1 2 3 4.
    const TTimeStatistics s = WallOnly({4, 3, 2, 1});
    EXPECT_DOUBLE_EQ(s.Median, 2.5);
    EXPECT_DOUBLE_EQ(s.P5, 1.15);
    EXPECT_DOUBLE_EQ(s.P95, 3.85);
}

TEST(Statistics, OutliersByModifiedZScoreOnEitherSide)
{
    // Sorted 4.9 9 9 10 10 10 11 11 15.3: median 10; deviations 0 0 0 1 1 1 1 5.1 5.3, MAD 1.
    // Scores 0.6745 * 5.3 = 3.57 (an outlier) and 0.6745 * 5.1 = 3.44 (not one).
    EXPECT_EQ(WallOnly({10, 9, 11, 15.3, 10, 4.9, 9, 11, 10}).Outliers, 1);
    // With 4.7 the low side deviates by 5.3 as well and scores the same 3.57, so both ends count.
    // The limit lies between 3.44 and 3.57.
    EXPECT_EQ(WallOnly({10, 9, 11, 15.3, 10, 4.7, 9, 11, 10}).Outliers, 2);
}

// More than half of the times are equal here, which makes the MAD 0. It can't serve as a divisor
// then, so another measure of spread is needed.
TEST(Statistics, ZeroMadFallsBackToTheMeanAbsoluteDeviation)
{
    // Median 1, deviations 0 0 0 0 0 0.1 1: MAD 0, mean deviation 1.1 / 7 = 0.157143.
    // Scores 1 / (1.253314 * 0.157143) = 5.08 (an outlier) and 0.1 / 0.196952 = 0.51.
    EXPECT_EQ(WallOnly({1, 1, 1, 2, 1, 1.1, 1}).Outliers, 1);
}

// A single time leaves count - 1 = 0 as the divisor of the variance, so its deviation has to be
// set to 0 instead of computed.
TEST(Statistics, EqualTimesHaveNoSpreadAndFullStability)
{
    for (const std::vector<double>& times : {std::vector<double>{7}, std::vector<double>{2, 2, 2}}) {
        SCOPED_TRACE(std::to_string(times.size()) + " times");
        const TTimeStatistics s = WallOnly(times);
        EXPECT_EQ(s.StdDev, 0.0);
        EXPECT_EQ(s.CoefficientOfVariation, 0.0);
        EXPECT_EQ(s.Median, times[0]);
        EXPECT_EQ(s.P5, times[0]);
        EXPECT_EQ(s.P95, times[0]);
        EXPECT_EQ(s.StabilityPct, 100.0);
        EXPECT_EQ(s.Outliers, 0);
    }
    // Stability is P5 as a share of P95, which for times of 0 would be 0 / 0. Equal times count as
    // fully stable there too.
    EXPECT_EQ(WallOnly({0, 0}).StabilityPct, 100.0);
}

TEST(Statistics, PreemptedWhenWallTimeExceedsCpuTimeByMoreThanFivePercent)
{
    // 1.0 vs 0.96 is 4.2% over, 1.05 vs 1.0 exactly 5%: neither counts.
    const std::vector<double> wall{1.0, 1.0, 1.05, 1.0, 2.0, 0.5};
    // The two that count are 1.0 against 0.95, 5.3 % over, and 2.0 against 1.0. In the last pair
    // the CPU time is the larger one, which is no preemption.
    const std::vector<double> cpu{1.0, 0.96, 1.0, 0.95, 1.0, 0.6};
    EXPECT_EQ(ComputeStatistics(wall, cpu).Preempted, 2);
}

// Without any times stability is 0, not the 100 of equal times, so an empty run can't look like a
// perfect one.
TEST(Statistics, NoTimesGiveZeros)
{
    const TTimeStatistics s = ComputeStatistics({}, {});
    EXPECT_EQ(s.Count, 0);
    for (double value :
         {s.Mean, s.StdDev, s.Median, s.Min, s.Max, s.P5, s.P95, s.CoefficientOfVariation, s.StabilityPct})
        EXPECT_EQ(value, 0.0);
    EXPECT_EQ(s.Outliers, 0);
    EXPECT_EQ(s.Preempted, 0);
}

// The lists are matched by index, so a time without a partner is an error and not something to cut
// off.
TEST(Statistics, RefusesTimesOfDifferentLengths)
{
    const std::vector<double> wall{1.0, 2.0};
    const std::vector<double> cpu{1.0};
    EXPECT_THROW(ComputeStatistics(wall, cpu), std::invalid_argument);
}

// The limit itself passes: 97.0 is stable, 96.99 is not. A wrong result outranks an early stop,
// and either outranks stability, so 50.0 changes nothing once one of them is set.
TEST(Verdict, FailOverIncompleteOverUnstableOverPass)
{
    const struct {
        bool Wrong;
        bool Stopped;
        double Stability;
        TVerdict Expected;
    } cases[] = {
        {false, false, 97.0, TVerdict::Pass},      {false, false, 100.0, TVerdict::Pass},
        {false, false, 96.99, TVerdict::Unstable}, {false, true, 99.0, TVerdict::Incomplete},
        {false, true, 50.0, TVerdict::Incomplete}, {true, false, 99.0, TVerdict::Fail},
        {true, false, 50.0, TVerdict::Fail},       {true, true, 50.0, TVerdict::Fail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideVerdict(c.Wrong, c.Stopped, c.Stability, 97.0), c.Expected)
            << "wrong " << c.Wrong << ", stopped " << c.Stopped << ", stability " << c.Stability;
}

TEST(Verdict, Names)
{
    EXPECT_STREQ(VerdictName(TVerdict::Pass), "PASS");
    EXPECT_STREQ(VerdictName(TVerdict::Unstable), "UNSTABLE");
    EXPECT_STREQ(VerdictName(TVerdict::Fail), "FAIL");
    EXPECT_STREQ(VerdictName(TVerdict::Incomplete), "INCOMPLETE");
}

} // namespace
