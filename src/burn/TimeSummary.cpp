/*
 * Derives the figures of ComputeStatistics from running totals and a histogram, and merges
 * summaries. Statistics turns the buckets into ascending runs of equal values, and the percentile
 * and outlier helpers walk those runs instead of single times. Count, extremes, mean, deviation
 * and preemptions come from the totals, the rest from the runs. The helpers rely on the runs'
 * counts adding up to the total count, so Merge checks a line's totals against its buckets before
 * it changes anything.
 */
#include "burn/TimeSummary.h"

#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornex {
namespace {

// ComputeStatistics's own constants.
constexpr double OutlierScore = 3.5;
constexpr double MadScale = 0.6745;
constexpr double MeanDeviationScale = 1.253314;

// Equal times, `Count` of them.
struct TRun {
    double Value;
    int64_t Count;
};

// The histogram's buckets as runs of their values, ascending.
std::vector<TRun> RunsOf(const TTimeHistogram& histogram, double min, double max)
{
    std::vector<TRun> runs;
    // Clamping gives bucket 0 the value Min and the last bucket, whose own value is infinity, the
    // value Max. It keeps the runs ascending, though neighbours may become equal. It needs min <=
    // max, which holds once a time was added.
    for (const TBucketCount& bucket : histogram.NonEmpty())
        runs.push_back({std::clamp(TTimeHistogram::ValueOf(bucket.Bucket), min, max), bucket.Count});
    return runs;
}

// The percentile of `count` times that `next` gives in ascending runs, between order statistics
// as ComputeStatistics interpolates it.
template <class TNext>
double PercentileOfRuns(int64_t count, double fraction, TNext next)
{
    // For runs of 3 and 2 times and fraction 0.6 the rank is 2.4. The first run covers ranks 0 to
    // 2 and gives `low`; rank 3 opens the second run, so the result is 0.4 of the way between the
    // two values.
    const double rank = fraction * static_cast<double>(count - 1);
    const auto below = static_cast<int64_t>(rank);
    TRun run = next();
    int64_t reached = run.Count;
    // Stops at the run that holds rank `below`. The counts must add up to `count`, or `next` would
    // be called past the last run.
    while (reached <= below) {
        run = next();
        reached += run.Count;
    }
    const double low = run.Value;
    if (below + 1 >= count)
        return low;
    // Moves on only when the next rank lies outside the current run; inside it both neighbours are
    // equal and the interpolation adds nothing.
    if (reached <= below + 1)
        run = next();
    return low + (rank - static_cast<double>(below)) * (run.Value - low);
}

double Percentile(const std::vector<TRun>& runs, int64_t count, double fraction)
{
    auto run = runs.begin();
    return PercentileOfRuns(count, fraction, [&run] { return *run++; });
}

// The runs' distances from the median come in ascending order from both sides of it at once.
double MedianDeviation(const std::vector<TRun>& runs, int64_t count, double median)
{
    // `above` starts at the first run not below the median and climbs, while `below` starts just
    // before it and descends; together they visit each run once at most.
    auto above = std::lower_bound(runs.begin(), runs.end(), median,
                                  [](const TRun& run, double value) { return run.Value < value; });
    auto below = std::make_reverse_iterator(above);
    return PercentileOfRuns(count, 0.5, [&] {
        // Takes the nearer side, or the only one left. Values 1, 4 and 6, once each, have median 4
        // and give distances 0, 2 and 3, so the result is 2.
        if (above == runs.end() || (below != runs.rend() && median - below->Value < above->Value - median)) {
            const TRun run{median - below->Value, below->Count};
            ++below;
            return run;
        }
        const TRun run{above->Value - median, above->Count};
        ++above;
        return run;
    });
}

double MeanDeviation(const std::vector<TRun>& runs, int64_t count, double median)
{
    double sum = 0.0;
    for (const TRun& run : runs)
        sum += static_cast<double>(run.Count) * std::fabs(run.Value - median);
    return sum / static_cast<double>(count);
}

int64_t CountOutliers(const std::vector<TRun>& runs, int64_t count, double median)
{
    // Infinite when the median deviation is 0, which happens when over half the times share the
    // median's value; the mean deviation then sets the scale.
    double scale = MadScale / MedianDeviation(runs, count, median);
    if (!std::isfinite(scale)) {
        const double meanDeviation = MeanDeviation(runs, count, median);
        if (meanDeviation == 0.0)
            return 0;
        scale = 1.0 / (MeanDeviationScale * meanDeviation);
    }
    int64_t outliers = 0;
    // Times of one run share a value, so they are counted or left out together.
    for (const TRun& run : runs)
        if (scale * std::fabs(run.Value - median) > OutlierScore)
            outliers += run.Count;
    return outliers;
}

// Only reads, and throws at the first thing that does not fit, so a caller that runs it first has
// nothing to undo.
void CheckLine(const TSummaryTotals& totals, std::span<const TBucketCount> buckets)
{
    int64_t bucketed = 0;
    for (const TBucketCount& bucket : buckets) {
        if (bucket.Bucket < 0 || bucket.Bucket > TTimeHistogram::LastBucket || bucket.Count < 0)
            throw std::invalid_argument("An aggregate line holds " + std::to_string(bucket.Count) + " times in bucket "
                                        + std::to_string(bucket.Bucket) + ", outside buckets 0 to "
                                        + std::to_string(TTimeHistogram::LastBucket));
        bucketed += bucket.Count;
    }
    // Six times in the totals with five in the buckets are refused. The negated comparison also
    // refuses a NaN extreme, and an empty line skips it because its Min and Max are infinities of
    // the wrong sign.
    if (bucketed != totals.Count || totals.Preempted < 0 || totals.Preempted > totals.Count
        || (totals.Count > 0 && !(totals.Min <= totals.Max)))
        throw std::invalid_argument("An aggregate line of " + std::to_string(totals.Count) + " times holds "
                                    + std::to_string(bucketed) + " in its buckets and "
                                    + std::to_string(totals.Preempted) + " preempted");
}

} // namespace

void TTimeSummary::Merge(const TTimeSummary& other)
{
    MergeTotals(other.FTotals);
    FHistogram.Merge(other.FHistogram);
}

void TTimeSummary::Merge(const TSummaryTotals& totals, std::span<const TBucketCount> buckets)
{
    // Has to come first: the histogram's Add would throw only after the totals and earlier buckets
    // had been merged.
    CheckLine(totals, buckets);
    MergeTotals(totals);
    FHistogram.Add(buckets);
}

void TTimeSummary::Clear()
{
    FTotals = {};
    FHistogram.Clear();
}

// Chan, Golub and LeVeque's pairwise update of the mean and the squared deviations.
void TTimeSummary::MergeTotals(const TSummaryTotals& other)
{
    // Two empty summaries would otherwise divide 0 by 0 for the share.
    if (other.Count == 0)
        return;
    if (FTotals.Count == 0) {
        FTotals = other;
        return;
    }
    const int64_t count = FTotals.Count + other.Count;
    // Three times of mean 2 merged with one of 6 give delta 4 and share 0.25: the mean becomes 3
    // and the squared deviations grow by 16 * 3 * 0.25 = 12, just as for 2, 2, 2, 6 taken
    // together.
    const double delta = other.Mean - FTotals.Mean;
    const double share = static_cast<double>(other.Count) / static_cast<double>(count);
    FTotals.Mean += delta * share;
    FTotals.SquaredDeviations += other.SquaredDeviations + delta * delta * static_cast<double>(FTotals.Count) * share;
    // Only now, because the line above needs the count from before the merge.
    FTotals.Count = count;
    FTotals.Sum += other.Sum;
    FTotals.Min = std::min(FTotals.Min, other.Min);
    FTotals.Max = std::max(FTotals.Max, other.Max);
    FTotals.Preempted += other.Preempted;
}

TTimeStatistics TTimeSummary::Statistics() const
{
    TTimeStatistics statistics;
    const int64_t count = FTotals.Count;
    if (count == 0)
        return statistics;
    const std::vector<TRun> runs = RunsOf(FHistogram, FTotals.Min, FTotals.Max);
    statistics.Count = count;
    // Taken from the long double sum; the running mean in the totals serves the deviations.
    statistics.Mean = static_cast<double>(FTotals.Sum / static_cast<long double>(count));
    // A single time keeps the default of 0 and avoids dividing by 0.
    if (count > 1)
        statistics.StdDev = std::sqrt(FTotals.SquaredDeviations / static_cast<double>(count - 1));
    statistics.Median = Percentile(runs, count, 0.5);
    statistics.Min = FTotals.Min;
    statistics.Max = FTotals.Max;
    statistics.P5 = Percentile(runs, count, 0.05);
    statistics.P95 = Percentile(runs, count, 0.95);
    if (statistics.Mean != 0.0)
        statistics.CoefficientOfVariation = statistics.StdDev / statistics.Mean;
    // With P95 at 0 the ratio has no value, and the spread counts as fully stable.
    statistics.StabilityPct = statistics.P95 == 0.0 ? 100.0 : 100.0 * statistics.P5 / statistics.P95;
    statistics.Outliers = CountOutliers(runs, count, statistics.Median);
    statistics.Preempted = FTotals.Preempted;
    return statistics;
}

} // namespace vornex
