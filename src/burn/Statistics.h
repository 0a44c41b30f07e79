#pragma once

#include <cstdint>
#include <span>

#include "burn/RecordStore.h"

namespace vornex {

// Figures over one CPU's iteration times, in seconds. No input gives every field 0.
struct TTimeStatistics {
    int64_t Count = 0;
    double Mean = 0.0;
    double StdDev = 0.0; // sample standard deviation (n - 1); 0 for one time
    double Median = 0.0; // the 50th percentile below
    double Min = 0.0;
    double Max = 0.0;
    double P5 = 0.0; // percentile p: the order statistic at rank p (n - 1),
    double P95 = 0.0; //   interpolated linearly between neighbours (from 0)
    double CoefficientOfVariation = 0.0; // StdDev / Mean; 0 when Mean is 0
    double StabilityPct = 0.0; // 100 P5 / P95; 100 when P95 is 0 (all equal)
    int64_t Outliers = 0; // modified Z-score above 3.5, see ComputeStatistics
    int64_t Preempted = 0; // wall time above 1.05 times the thread's CPU time
};

// `cpuSeconds[i]` is the thread CPU time of the iteration that took `wallSeconds[i]`; the two
// must be equally long (std::invalid_argument otherwise). An outlier has
// |0.6745 (x - Median) / MAD| > 3.5, MAD the median absolute deviation. When more than half
// the times equal the median, MAD is 0 and the score is |x - Median| / (1.253314 MeanAD) with
// the mean absolute deviation instead; when that is 0 too, all times are equal and none is one.
TTimeStatistics ComputeStatistics(std::span<const double> wallSeconds, std::span<const double> cpuSeconds);
// The same over the records in place, with one copy of the wall times as the only memory taken.
TTimeStatistics ComputeStatistics(const TRecords& records);

enum class TVerdict { Pass, Unstable, Fail, Incomplete };

// Below this stability a run is UNSTABLE unless its user asks for another minimum.
inline constexpr double DefaultMinStabilityPct = 97.0;
// A CPU whose median iteration is more than this far above its peers' is named slow.
inline constexpr double DefaultSlowPct = 10.0;

// Fail when any result was wrong, else Incomplete when stopped early, else Unstable when
// the stability is below the minimum, else Pass.
TVerdict DecideVerdict(bool anyWrongResult, bool stoppedEarly, double stabilityPct, double minStabilityPct);

// "PASS", "UNSTABLE", "FAIL" or "INCOMPLETE".
const char* VerdictName(TVerdict verdict);

} // namespace vornex
