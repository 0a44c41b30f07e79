/*
 * Turns the wall and CPU times of iterations into mean, spread, percentiles, outliers and
 * preemptions, and a run's outcome into a verdict. Both ComputeStatistics overloads hand an
 * indexed view of the times to StatisticsOf, which sorts one copy of the wall times, reads the
 * figures off it and lets CountOutliers overwrite it at the end. The overload over records falls
 * back to a TTimeSummary when that copy cannot be allocated. Mean and Percentile need at least one
 * value, so StatisticsOf returns early when there is none.
 */
#include "burn/Statistics.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "burn/TimeSummary.h"

namespace vornex {
namespace {

// TimeSummary.cpp holds a copy of this value, and TTimeSummary one of the margin below; change
// them together, or the figures of the fallback drift from the exact ones.
constexpr double OutlierScore = 3.5;
// With 1.00 s of CPU time, 1.06 s of wall time counts as preempted and 1.04 s does not.
constexpr double PreemptionMargin = 1.05;

// Needs ascending, non-empty input: size() - 1 would wrap around on an empty vector. For five
// values and fraction 0.95 the rank is 3.8, so the result lies 0.8 of the way from the fourth
// value to the fifth.
double Percentile(const std::vector<double>& sorted, double fraction)
{
    const double rank = fraction * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(rank);
    // The top rank has no neighbour above to interpolate with; a single value ends here for every
    // fraction.
    if (below + 1 >= sorted.size())
        return sorted.back();
    return sorted[below] + (rank - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

double Mean(const std::vector<double>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double SampleStdDev(const std::vector<double>& values, double mean)
{
    // One value would divide by n - 1 = 0.
    if (values.size() < 2)
        return 0.0;
    double squares = 0.0;
    for (double value : values)
        squares += (value - mean) * (value - mean);
    return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// Takes the sorted times and leaves their deviations in their place.
int64_t CountOutliers(std::vector<double>& sorted, double median)
{
    // Only an alias: reusing the buffer keeps the memory taken to one copy of the wall times.
    std::vector<double>& deviations = sorted;
    std::transform(deviations.begin(), deviations.end(), deviations.begin(),
                   [median](double value) { return std::fabs(value - median); });
    // Distances from the median are not in order even though the times were, and Percentile needs
    // them so.
    std::sort(deviations.begin(), deviations.end());
    // A median deviation of 0 makes this division infinite, which is what selects the mean
    // deviation below.
    double scale = 0.6745 / Percentile(deviations, 0.5);
    if (!std::isfinite(scale)) {
        const double meanDeviation = Mean(deviations);
        if (meanDeviation == 0.0)
            return 0;
        scale = 1.0 / (1.253314 * meanDeviation);
    }
    return std::count_if(deviations.begin(), deviations.end(),
                         [scale](double deviation) { return scale * deviation > OutlierScore; });
}

// Wall and CPU times read in place, from two arrays or from records, by index.
template <class TWall, class TCpu>
struct TTimes {
    TWall WallAt;
    TCpu CpuAt;
    size_t Count;
};
// Spelled out for compilers without deduction for aggregates (clang before 17, so clang-tidy).
template <class TWall, class TCpu>
TTimes(TWall, TCpu, size_t) -> TTimes<TWall, TCpu>;

template <class TWall, class TCpu>
int64_t CountPreempted(const TTimes<TWall, TCpu>& times)
{
    int64_t preempted = 0;
    for (size_t i = 0; i < times.Count; ++i)
        if (times.WallAt(i) > PreemptionMargin * times.CpuAt(i))
            ++preempted;
    return preempted;
}

template <class TWall, class TCpu>
TTimeStatistics StatisticsOf(const TTimes<TWall, TCpu>& times)
{
    TTimeStatistics statistics;
    if (times.Count == 0)
        return statistics;
    std::vector<double> sorted(times.Count);
    // Only the copy gets sorted; the source keeps its order, so CountPreempted can still pair wall
    // and CPU times by index.
    for (size_t i = 0; i < times.Count; ++i)
        sorted[i] = times.WallAt(i);
    std::sort(sorted.begin(), sorted.end());
    statistics.Count = static_cast<int64_t>(sorted.size());
    statistics.Mean = Mean(sorted);
    statistics.StdDev = SampleStdDev(sorted, statistics.Mean);
    statistics.Median = Percentile(sorted, 0.5);
    statistics.Min = sorted.front();
    statistics.Max = sorted.back();
    statistics.P5 = Percentile(sorted, 0.05);
    statistics.P95 = Percentile(sorted, 0.95);
    if (statistics.Mean != 0.0)
        statistics.CoefficientOfVariation = statistics.StdDev / statistics.Mean;
    statistics.StabilityPct = statistics.P95 == 0.0 ? 100.0 : 100.0 * statistics.P5 / statistics.P95;
    // Must follow every figure read from `sorted`, which holds deviations instead of times
    // afterwards.
    statistics.Outliers = CountOutliers(sorted, statistics.Median);
    statistics.Preempted = CountPreempted(times);
    return statistics;
}

} // namespace

TTimeStatistics ComputeStatistics(std::span<const double> wallSeconds, std::span<const double> cpuSeconds)
{
    if (wallSeconds.size() != cpuSeconds.size())
        throw std::invalid_argument("ComputeStatistics: " + std::to_string(wallSeconds.size()) + " wall times but "
                                    + std::to_string(cpuSeconds.size()) + " CPU times");
    return StatisticsOf(
        TTimes{[&](size_t i) { return wallSeconds[i]; }, [&](size_t i) { return cpuSeconds[i]; }, wallSeconds.size()});
}

// The exact figures sort copies of every time; a long run's records can leave no memory for them.
// Its figures then come from a histogram of a few pages, within its stated error, so that the run
// still ends with its verdict.
TTimeStatistics ComputeStatistics(const TRecords& records)
{
    try {
        return StatisticsOf(TTimes{[&](size_t i) { return records[i].WallSeconds; },
                                   [&](size_t i) { return records[i].CpuSeconds; }, records.size()});
    } catch (const std::bad_alloc&) {
        // Starts again from the first record, since nothing of the failed attempt is kept. Add
        // needs memory only when the histogram reaches a new page.
        TTimeSummary summary;
        for (size_t i = 0; i < records.size(); ++i)
            summary.Add(records[i].WallSeconds, records[i].CpuSeconds);
        return summary.Statistics();
    }
}

// The order of the tests is the order of precedence: a wrong result is Fail even in a run stopped
// early. A stability equal to the minimum passes, so 97.0 against 97.0 is Pass.
TVerdict DecideVerdict(bool anyWrongResult, bool stoppedEarly, double stabilityPct, double minStabilityPct)
{
    if (anyWrongResult)
        return TVerdict::Fail;
    if (stoppedEarly)
        return TVerdict::Incomplete;
    if (stabilityPct < minStabilityPct)
        return TVerdict::Unstable;
    return TVerdict::Pass;
}

const char* VerdictName(TVerdict verdict)
{
    switch (verdict) {
    case TVerdict::Pass: return "PASS";
    case TVerdict::Unstable: return "UNSTABLE";
    case TVerdict::Fail: return "FAIL";
    case TVerdict::Incomplete: return "INCOMPLETE";
    }
    // Reached only by a value that is none of the enumerators.
    return "UNKNOWN";
}

} // namespace vornex
