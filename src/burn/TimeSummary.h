#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "burn/Statistics.h"
#include "burn/TimeHistogram.h"

namespace vornex {

// All a summary holds beside its histogram: with the histogram's non-empty buckets, what a log's
// aggregate line needs to rebuild it. Min and Max are infinities of the wrong sign while empty.
struct TSummaryTotals {
    int64_t Count = 0;
    long double Sum = 0.0L;
    double Min = std::numeric_limits<double>::infinity();
    double Max = -std::numeric_limits<double>::infinity();
    // Welford's running mean and the sum of squared deviations from it.
    double Mean = 0.0;
    double SquaredDeviations = 0.0;
    int64_t Preempted = 0;
};

// One series of iteration times (a CPU's, or one kernel's on a CPU) summed up as its iterations
// come, in memory that grows with the range of the times and never with their number: its own
// 112 bytes and its histogram's pages (TTimeHistogram: at most 191,880 bytes). Adding a time
// costs a few nanoseconds, allocates only when its histogram takes a new page and takes no lock:
// one thread writes a summary; whoever shares it with readers decides how they see it.
//
// Two summaries of different iterations merge into the summary of them all: a run's summary is
// the merge of its seconds', each of which a log can write as its totals and non-empty buckets.
// Counts, extremes and buckets merge exactly, sums and deviations to rounding.
//
// Statistics() against ComputeStatistics over the same times, with e = 1/1025 (under 0.1 %):
//  - Count, Min, Max and Preempted are exact; Mean, StdDev and CoefficientOfVariation equal to
//    rounding (the mean from the long double sum, the deviation from Welford's update).
//  - Median, P5 and P95 interpolate between order statistics as ComputeStatistics does, each the
//    value of its bucket held within [Min, Max]: within e of the exact figure for times in the
//    histogram's range (0.93 ns to 18.2 h). Times below it count as Min (exact for zeros), times
//    above it as Max.
//  - StabilityPct within 2e / (1 - e) (0.196 %) of the exact one, relatively.
//  - Outliers score each bucket's times by its value against the estimated median m and MAD D:
//    D is within e (D + 2m) of the exact MAD, so a time x is counted as ComputeStatistics counts
//    it unless |x - m| is within e (|x - m| + 2m) + 5.19 e (D + 2m) of the threshold 5.19 D
//    (3.5 / 0.6745 MADs). When over half the times share the median's bucket, D is 0 and the
//    mean absolute deviation A takes its place as in ComputeStatistics: within e (A + 2m) of
//    the exact one, threshold 4.39 A (3.5 * 1.253314). ComputeStatistics falls back so only when
//    over half the times equal the median: a series spread less than a bucket (0.2 %) around its
//    median may be counted otherwise.
class TTimeSummary {
public:
    // `cpuSeconds` is the thread's CPU time over the iteration that took `wallSeconds`.
    void Add(double wallSeconds, double cpuSeconds)
    {
        const int64_t count = ++FTotals.Count;
        FTotals.Sum += wallSeconds;
        FTotals.Min = std::min(FTotals.Min, wallSeconds);
        FTotals.Max = std::max(FTotals.Max, wallSeconds);
        // The reciprocal stays off the chain of updates from one time to the next.
        const double delta = wallSeconds - FTotals.Mean;
        FTotals.Mean += delta * (1.0 / static_cast<double>(count));
        FTotals.SquaredDeviations += delta * (wallSeconds - FTotals.Mean);
        // As ComputeStatistics counts them.
        FTotals.Preempted += wallSeconds > PreemptionMargin * cpuSeconds ? 1 : 0;
        FHistogram.Add(wallSeconds);
    }
    void Merge(const TTimeSummary& other);
    // The summary a log's line gives as its totals and buckets: std::invalid_argument, and
    // nothing merged, when they do not fit together or a bucket is outside the layout.
    void Merge(const TSummaryTotals& totals, std::span<const TBucketCount> buckets);
    // Back to no times; the histogram's pages stay.
    void Clear();

    const TSummaryTotals& Totals() const { return FTotals; }
    const TTimeHistogram& Histogram() const { return FHistogram; }
    // Within the bounds above; every field 0 before the first time, as ComputeStatistics.
    TTimeStatistics Statistics() const;
    size_t BytesHeld() const { return sizeof(*this) + FHistogram.HeapBytes(); }

private:
    static constexpr double PreemptionMargin = 1.05;

    void MergeTotals(const TSummaryTotals& other);

    TSummaryTotals FTotals;
    TTimeHistogram FHistogram;
};

} // namespace vornex
