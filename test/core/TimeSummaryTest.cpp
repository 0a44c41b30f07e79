/*
 * Checks the bucketed TTimeHistogram and TTimeSummary against figures computed from full lists of
 * times. Seeded generators produce the same series on each run, and the table of cases feeds both
 * the comparison with ComputeStatistics and the merging test. Counts, extremes and preemptions
 * must match exactly, percentiles within the histogram's relative error, and outliers within
 * bounds derived from that error. Further tests cover the bucket layout, the memory held and the
 * refusal of inconsistent totals.
 */
#include "burn/TimeSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "burn/Statistics.h"
#include "common/SeededRandom.h"

using namespace vornex;

namespace {

// The allowance for figures read from a bucket: at 0.001, the most the layout test accepts, a
// median of 2 ms may be off by 2 microseconds.
constexpr double E = TTimeHistogram::RelativeError;

// Parallel lists in seconds: the same index in both is one iteration, and Add keeps them equally
// long.
struct TTimes {
    std::vector<double> Wall;
    std::vector<double> Cpu;

    void Add(double wall, double cpu)
    {
        Wall.push_back(wall);
        Cpu.push_back(cpu);
    }
};

// A standard normal value by the Box-Muller method, from two uniform draws made in separate
// statements so that their order is fixed.
double Normal(TSeededRandom& random)
{
    // Taking the draw from 1 keeps a draw of 0 away from log(0); it gives radius 0 instead.
    const double radius = std::sqrt(-2.0 * std::log(1.0 - random.Uniform(0.0, 1.0)));
    return radius * std::cos(2.0 * std::numbers::pi * random.Uniform(0.0, 1.0));
}

// `count` times of `time(random, i)`, each run on the CPU throughout.
TTimes Generated(int count, const std::function<double(TSeededRandom&, int)>& time)
{
    // A fixed seed, so that a failing case can be repeated with the same times.
    TSeededRandom random(20240611);
    TTimes times;
    for (int i = 0; i < count; ++i) {
        const double wall = time(random, i);
        times.Add(wall, wall);
    }
    return times;
}

// A steady kernel with noise, every 500th iteration preempted for three times its CPU time.
TTimes SteadyWithNoise()
{
    TSeededRandom random(7);
    TTimes times;
    for (int i = 0; i < 20000; ++i) {
        const double cpu = 1e-3 * (1.0 + 0.02 * Normal(random));
        // Index 0 counts too, so 40 of the 20000 iterations are preempted.
        times.Add(i % 500 == 0 ? 3.0 * cpu : cpu, cpu);
    }
    return times;
}

// Preemption's edge: 5 % over the CPU time is not preempted, the next double above it is.
TTimes AroundThePreemptionMargin()
{
    TSeededRandom random(11);
    TTimes times;
    for (int i = 0; i < 4000; ++i) {
        const double cpu = random.Uniform(1e-3, 1.1e-3);
        // The four walls take turns, so the last two make half of the 4000 iterations preempted.
        // nextafter goes towards 1.0, which is upwards for times near a millisecond.
        const double wall[] = {cpu, 1.05 * cpu, std::nextafter(1.05 * cpu, 1.0), 2.0 * cpu};
        times.Add(wall[i % 4], cpu);
    }
    return times;
}

// A millisecond tick clock: most iterations read one tick, some none or more, so that over half
// equal the median and the outliers follow the mean absolute deviation.
TTimes MillisecondTicks()
{
    return Generated(10000, [](TSeededRandom& random, int) {
        // One draw picks the time: 20 % read 0, 70 % one tick, 9 % two ticks and 1 % ten.
        const double u = random.Uniform(0.0, 1.0);
        return u < 0.2 ? 0.0 : u < 0.9 ? 1e-3 : u < 0.99 ? 2e-3 : 1e-2;
    });
}

// Times beyond the histogram's range, which stand for them as the extremes: all equal on each side.
TTimes BeyondTheRange()
{
    // Ten of the 110 times lie beyond each end. P5 has rank 0.05 * 109 = 5.45 and P95 rank 103.55,
    // so both interpolate between equal out-of-range times.
    return Generated(110, [](TSeededRandom& random, int i) {
        return i % 11 == 0 ? 1e-12 : i % 11 == 1 ? 1e5 : random.Uniform(1e-3, 1.1e-3);
    });
}

// Times is a function, so a series is made when a test asks for it and not at program start.
struct TCase {
    const char* Name;
    std::function<TTimes()> Times;
};

// The first three cases reach the edges of the percentile and spread calculations; the others vary
// the shape, the range and the ties.
const TCase Cases[] = {
    {"no times", [] { return TTimes{}; }},
    {"one time", [] { return Generated(1, [](TSeededRandom&, int) { return 4.2e-3; }); }},
    {"two times", [] { return Generated(2, [](TSeededRandom&, int i) { return i == 0 ? 7e-3 : 1e-3; }); }},
    {"all equal", [] { return Generated(1000, [](TSeededRandom&, int) { return 2.5e-3; }); }},
    {"steady with noise", SteadyWithNoise},
    {"log-normal",
     [] { return Generated(20000, [](TSeededRandom& r, int) { return std::exp(std::log(1e-3) + 0.5 * Normal(r)); }); }},
    {"Pareto",
     [] {
         // The lower limit of the draw keeps the power away from 0: 1e-9 gives the longest
         // possible time, 1e-4 / 1e-6 = 100 s.
         return Generated(20000, [](TSeededRandom& r, int) { return 1e-4 / std::pow(r.Uniform(1e-9, 1.0), 1 / 1.5); });
     }},
    {"bimodal",
     [] {
         return Generated(20000,
                          [](TSeededRandom& r, int i) { return (i % 2 == 0 ? 1e-3 : 3e-3) * r.Uniform(0.99, 1.01); });
     }},
    {"1 ns to 10^4 s",
     [] {
         // Uniform in the logarithm, so that each of the 13 decades gets about the same share of
         // the times.
         return Generated(20000,
                          [](TSeededRandom& r, int) { return std::exp(r.Uniform(std::log(1e-9), std::log(1e4))); });
     }},
    {"beyond the histogram's range", BeyondTheRange},
    {"around the preemption margin", AroundThePreemptionMargin},
    {"millisecond ticks", MillisecondTicks},
};

// Covers the half-open range from `from` up to but not including `to`; equal limits give an empty
// summary.
TTimeSummary SummaryOf(const TTimes& times, size_t from, size_t to)
{
    TTimeSummary summary;
    for (size_t i = from; i < to; ++i)
        summary.Add(times.Wall[i], times.Cpu[i]);
    return summary;
}

TTimeSummary SummaryOf(const TTimes& times)
{
    return SummaryOf(times, 0, times.Wall.size());
}

// Interpolates linearly between the two neighbouring ranks: for 1, 2, 3, 4 and fraction 0.5 the
// rank is 1.5 and the result 2.5. The list must be sorted and not empty, since size() - 1 would
// wrap around.
double SortedPercentile(const std::vector<double>& sorted, double fraction)
{
    const double rank = fraction * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(rank);
    // The last rank has no upper neighbour; this also covers a list of one.
    if (below + 1 >= sorted.size())
        return sorted.back();
    return sorted[below] + (rank - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

// The fewest and the most outliers TTimeSummary's bound allows: the times whose distance from the
// median is beyond the threshold, and those not short of it, by more than the bound's margin.
std::pair<int64_t, int64_t> OutlierBounds(const std::vector<double>& wall, double median)
{
    std::vector<double> deviations;
    for (double time : wall)
        deviations.push_back(std::fabs(time - median));
    std::sort(deviations.begin(), deviations.end());
    // The median absolute deviation, or the mean one where that is 0, and the threshold in them.
    double spread = SortedPercentile(deviations, 0.5);
    double scores = 3.5 / 0.6745;
    if (spread == 0.0) {
        spread = std::accumulate(deviations.begin(), deviations.end(), 0.0) / static_cast<double>(deviations.size());
        scores = 3.5 * 1.253314;
    }
    // Even the mean deviation is 0, so all times equal the median and none can be an outlier.
    if (spread == 0.0)
        return {0, 0};
    int64_t surely = 0;
    int64_t possibly = 0;
    for (double deviation : deviations) {
        // A time is at most deviation + median, so its bucket is off by E times that and the
        // median by E * median: together E * (deviation + 2 * median). The spread carries the same
        // kind of error, multiplied by the number of spreads in the threshold.
        const double slack = E * (deviation + 2 * median) + scores * E * (spread + 2 * median);
        surely += deviation > scores * spread + slack ? 1 : 0;
        possibly += deviation >= scores * spread - slack ? 1 : 0;
    }
    return {surely, possibly};
}

// `allowed` is an absolute difference and is itself accepted; 0 asks for equality.
void ExpectWithin(double streamed, double exact, double allowed, const char* name)
{
    EXPECT_LE(std::fabs(streamed - exact), allowed) << name << ": streamed " << streamed << ", exact " << exact;
}

TEST(TimeHistogram, EveryTimeIsWithinTheBoundOfItsBucketsValue)
{
    EXPECT_LE(E, 0.001);
    double worst = 0.0;
    // Leaves out bucket 0 and LastBucket, which collect the times below and above the range and
    // have no width to check.
    for (int32_t bucket = 1; bucket < TTimeHistogram::LastBucket; ++bucket) {
        const double low = TTimeHistogram::LowerBound(bucket);
        const double high = TTimeHistogram::LowerBound(bucket + 1);
        const double value = TTimeHistogram::ValueOf(bucket);
        // The lower bound belongs to the bucket and the upper one to the next, so the largest time
        // tried is the last double below it.
        for (double time : {low, 0.5 * (low + high), std::nextafter(high, 0.0)}) {
            ASSERT_EQ(TTimeHistogram::BucketOf(time), bucket) << time;
            worst = std::max(worst, std::fabs(value - time) / time);
        }
        // The double just under a bucket falls into the one before, so the buckets join without a
        // gap.
        ASSERT_EQ(TTimeHistogram::BucketOf(std::nextafter(low, 0.0)), bucket - 1);
    }
    EXPECT_LE(worst, E * (1 + 1e-12));
    // The worst error must nearly reach E, which shows that the stated bound is not needlessly
    // wide.
    EXPECT_GT(worst, 0.999 * E) << "a bound tighter than stated";
    EXPECT_EQ(TTimeHistogram::LowerBound(1), std::ldexp(1.0, TTimeHistogram::LowestExponent));
    EXPECT_EQ(TTimeHistogram::LowerBound(TTimeHistogram::LastBucket), std::ldexp(1.0, TTimeHistogram::HighestExponent));
    for (double below : {0.0, -1e-3, std::nextafter(std::ldexp(1.0, TTimeHistogram::LowestExponent), 0.0)})
        EXPECT_EQ(TTimeHistogram::BucketOf(below), 0) << below;
    // The upper limit itself is already out of range.
    for (double above : {std::ldexp(1.0, TTimeHistogram::HighestExponent), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(TTimeHistogram::BucketOf(above), TTimeHistogram::LastBucket) << above;
    EXPECT_GT(TTimeHistogram::BucketOf(1e-9), 0);
    EXPECT_LT(TTimeHistogram::BucketOf(1e4), TTimeHistogram::LastBucket);
}

TEST(TimeHistogram, HoldsPagesForTheRangeOfItsTimesAndNeverMore)
{
    TTimeHistogram histogram;
    TSeededRandom random(3);
    for (int i = 0; i < 1'000'000; ++i)
        histogram.Add(random.Uniform(1e-3, 2e-3));
    const size_t factorOfTwo = histogram.HeapBytes();
    // Allows nine pages, with a pointer for each, for times that span a factor of two.
    EXPECT_LE(factorOfTwo, 9 * (TTimeHistogram::PageBytes + sizeof(void*)));
    for (int i = 0; i < 1'000'000; ++i)
        histogram.Add(random.Uniform(1e-3, 2e-3));
    // Another million times in the same range only raise counts and allocate nothing.
    EXPECT_EQ(histogram.HeapBytes(), factorOfTwo);
    int64_t counted = 0;
    for (const TBucketCount& bucket : histogram.NonEmpty())
        counted += bucket.Count;
    EXPECT_EQ(counted, 2'000'000);

    // Puts a time into each bucket, so that every page is needed. Bucket 0 is reached with 0.0, as
    // lower bounds start at bucket 1.
    for (int32_t bucket = 0; bucket <= TTimeHistogram::LastBucket; ++bucket)
        histogram.Add(bucket == 0 ? 0.0 : TTimeHistogram::LowerBound(bucket));
    EXPECT_EQ(histogram.HeapBytes(), TTimeHistogram::MaxHeapBytes);
    histogram.Clear();
    EXPECT_TRUE(histogram.NonEmpty().empty());
    // Clear drops the counts but keeps the pages for the next times.
    EXPECT_EQ(histogram.HeapBytes(), TTimeHistogram::MaxHeapBytes);
}

TEST(TimeSummary, FiguresWithinTheirBoundsOfComputeStatistics)
{
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const TTimes times = c.Times();
        const TTimeStatistics exact = ComputeStatistics(times.Wall, times.Cpu);
        const TTimeStatistics streamed = SummaryOf(times).Statistics();
        EXPECT_EQ(streamed.Count, exact.Count);
        EXPECT_EQ(streamed.Min, exact.Min);
        EXPECT_EQ(streamed.Max, exact.Max);
        EXPECT_EQ(streamed.Preempted, exact.Preempted);
        // Rounding: ComputeStatistics's own spreads equal times by a few units in the last place.
        ExpectWithin(streamed.Mean, exact.Mean, 1e-12 * exact.Mean, "mean");
        ExpectWithin(streamed.StdDev, exact.StdDev, 1e-9 * exact.StdDev + 1e-12 * exact.Mean, "standard deviation");
        ExpectWithin(streamed.CoefficientOfVariation, exact.CoefficientOfVariation,
                     1e-9 * exact.CoefficientOfVariation + 1e-12, "variation");
        ExpectWithin(streamed.Median, exact.Median, E * exact.Median, "median");
        ExpectWithin(streamed.P5, exact.P5, E * exact.P5, "P5");
        ExpectWithin(streamed.P95, exact.P95, E * exact.P95, "P95");
        // The bound for a quotient of two figures that are each within E: (1 + E) / (1 - E) - 1 =
        // 2E / (1 - E).
        ExpectWithin(streamed.StabilityPct, exact.StabilityPct, 2 * E / (1 - E) * exact.StabilityPct, "stability");
        // OutlierBounds takes percentiles and so needs at least one time.
        if (times.Wall.empty())
            continue;
        const auto [surely, possibly] = OutlierBounds(times.Wall, exact.Median);
        // The exact count is held to the bounds first, which tests the bounds themselves. The
        // streamed one may differ from it, because times near the threshold can change sides when
        // read from a bucket.
        EXPECT_GE(exact.Outliers, surely);
        EXPECT_LE(exact.Outliers, possibly);
        EXPECT_GE(streamed.Outliers, surely) << "exact " << exact.Outliers;
        EXPECT_LE(streamed.Outliers, possibly) << "exact " << exact.Outliers;
    }
}

void ExpectSameSummary(const TTimeSummary& merged, const TTimeSummary& whole)
{
    EXPECT_EQ(merged.Histogram().NonEmpty(), whole.Histogram().NonEmpty());
    const TTimeStatistics m = merged.Statistics();
    const TTimeStatistics w = whole.Statistics();
    EXPECT_EQ(m.Count, w.Count);
    EXPECT_EQ(m.Min, w.Min);
    EXPECT_EQ(m.Max, w.Max);
    EXPECT_EQ(m.Preempted, w.Preempted);
    EXPECT_EQ(m.Median, w.Median);
    EXPECT_EQ(m.P5, w.P5);
    EXPECT_EQ(m.P95, w.P95);
    EXPECT_EQ(m.StabilityPct, w.StabilityPct);
    EXPECT_EQ(m.Outliers, w.Outliers);
    // Sums depend on the order of addition, so mean and deviation may differ by rounding; the
    // figures above must be equal.
    ExpectWithin(m.Mean, w.Mean, 1e-15 * w.Mean, "mean");
    ExpectWithin(m.StdDev, w.StdDev, 1e-12 * w.StdDev, "standard deviation");
}

TEST(TimeSummary, HalvesAndSecondsMergeIntoTheWhole)
{
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const TTimes times = c.Times();
        const size_t count = times.Wall.size();
        const TTimeSummary whole = SummaryOf(times);

        // With one time the first half is empty, and with none both are, so merging empty
        // summaries is covered too.
        TTimeSummary halves = SummaryOf(times, 0, count / 2);
        halves.Merge(SummaryOf(times, count / 2, count));
        ExpectSameSummary(halves, whole);

        // A second's summary at a time, written as a log's line and cleared for the next.
        TTimeSummary second;
        TTimeSummary rebuilt;
        for (size_t i = 0; i < count; ++i) {
            second.Add(times.Wall[i], times.Cpu[i]);
            // The second condition writes out a last, shorter block: 110 times make one block,
            // 20000 make twenty.
            if (i % 1000 == 999 || i + 1 == count) {
                rebuilt.Merge(second.Totals(), second.Histogram().NonEmpty());
                // Without clearing, the next block would carry these times again and they would be
                // counted twice.
                second.Clear();
            }
        }
        ExpectSameSummary(rebuilt, whole);
    }
}

TEST(TimeSummary, RefusesAnAggregateLineThatDoesNotAddUp)
{
    // Totals that agree with each other, so that in the lines using them only the buckets are at
    // fault.
    const TSummaryTotals two{.Count = 2, .Sum = 3e-3L, .Min = 1e-3, .Max = 2e-3, .Mean = 1.5e-3, .Preempted = 0};
    const int32_t bucket = TTimeHistogram::BucketOf(1e-3);
    const struct {
        const char* Fault;
        TSummaryTotals Totals;
        std::vector<TBucketCount> Buckets;
    } lines[] = {
        {"a bucket below the layout", two, {{-1, 1}, {bucket, 1}}},
        {"a bucket above the layout", two, {{TTimeHistogram::LastBucket + 1, 1}, {bucket, 1}}},
        {"a negative count", two, {{bucket, 3}, {bucket + 1, -1}}},
        {"fewer in the buckets than the count", two, {{bucket, 1}}},
        {"more preempted than the count", {.Count = 2, .Min = 1e-3, .Max = 2e-3, .Preempted = 3}, {{bucket, 2}}},
        {"a minimum above the maximum", {.Count = 2, .Min = 2e-3, .Max = 1e-3}, {{bucket, 2}}},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.Fault);
        TTimeSummary summary;
        // Gives the summary something to lose: after the refusal its one time must still be there
        // alone, so Merge has to check a line before it changes anything.
        summary.Add(5e-3, 5e-3);
        EXPECT_THROW(summary.Merge(line.Totals, line.Buckets), std::invalid_argument);
        EXPECT_EQ(summary.Totals().Count, 1);
        EXPECT_EQ(summary.Histogram().NonEmpty(), (std::vector<TBucketCount>{{TTimeHistogram::BucketOf(5e-3), 1}}));
    }
}

} // namespace
