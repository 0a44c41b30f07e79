#pragma once

#include <optional>
#include <span>
#include <string>

#include "burn/EngineResult.h"

namespace vornex {

// What the sensors tell of one CPU when the metrics are written. A figure they cannot tell
// is left out of the file rather than written as a number that would be believed.
struct TPromCpuSensors {
    std::optional<double> ClockMHz;
    std::optional<double> TemperatureC;
};

// The verdict gauge's state while the run goes on and no result has been wrong yet.
inline constexpr const char* RunningState = "RUNNING";

// A run in the text format of the node exporter's textfile collector: per CPU the
// iterations, errors, last and median time, stability and, where `sensors` (index for index
// with result.Cpus, possibly shorter) knows them, clock and temperature; then the verdict as
// one gauge per state, 1 for the run's, and the rises of the machine's error counters. While
// `running`, the state is FAIL as soon as a result was wrong or the hardware reported an error it
// could not correct (nothing can undo either), else RUNNING.
std::string PrometheusText(const TEngineResult& result, const TRunSummary& summary, bool running,
                           std::span<const TPromCpuSensors> sensors = {});

} // namespace vornex
