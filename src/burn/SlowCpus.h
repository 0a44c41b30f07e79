#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "burn/SensorStats.h"
#include "burn/Statistics.h"

namespace vornex {

enum class TSlowCause { Preempted, LowerClock, Throttled };

// "preempted", "lower_clock" or "throttled".
const char* SlowCauseName(TSlowCause cause);

// A CPU whose median iteration lags the CPUs that ran the same code path, and what the figures
// tell of why; no cause means they tell nothing.
struct TSlowCpu {
    double AbovePeersPct = 0.0;
    std::vector<TSlowCause> Causes;
    double PreemptedPct = 0.0;
    std::optional<double> ClockMHz;
    std::optional<double> PeersClockMHz;
    int64_t Throttled = 0;
};

// A CPU is slow when its median iteration is more than `slowPct` percent above the median of the
// medians of its peers (the CPUs of its code path that timed an iteration, itself among them, two
// at least). Each argument holds one entry per CPU, in the same order.
std::vector<std::optional<TSlowCpu>> FindSlowCpus(const std::vector<std::string>& variants,
                                                  const std::vector<TTimeStatistics>& times,
                                                  const std::vector<TCpuSensorSummary>& sensors, double slowPct);

} // namespace vornex
