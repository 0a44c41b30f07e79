#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "burn/RecordStore.h"
#include "burn/SensorSampler.h"

namespace vornex {

// What the sensors saw while one iteration ran; unknown where they could not tell. Temperatures,
// power and throttle counters come only from the samples that read them (every sensor), never
// from a sample that read the clocks alone.
struct TIterationSensors {
    // The mean clock of the iteration's CPU over the samples inside the iteration, or the
    // nearest sample when none falls inside.
    std::optional<double> ClockMHz;
    // The hottest reading of the CPU's sensors in the samples inside the iteration that read
    // them, or in the nearest such sample when none inside did.
    std::optional<double> TemperatureC;
    // The mean power of the CPU's package in those same samples, each the mean since the
    // sample before that read the energy counters.
    std::optional<double> PackageWatts;
    // Whether the CPU's core or package throttle counter rose between the samples that read
    // them and bracket the iteration.
    std::optional<bool> ThrottleCountersRose;
};

TIterationSensors SensorsDuring(const TSensorSamples& samples, int cpu, int64_t startNs, double wallSeconds);

struct TSpread {
    std::optional<double> Min;
    std::optional<double> Median;
    std::optional<double> Max;
};

// One CPU over a run.
struct TCpuSensorSummary {
    // Over every sample of the run.
    TSpread ClockMHz;
    TSpread TemperatureC;
    // Iterations found throttled; unknown when the sensors could not tell for any of them.
    std::optional<int64_t> Throttled;
    // With one CPU at a time, the highest clock it reached in its own turns.
    std::optional<double> ReachedClockMHz = std::nullopt;
};

// Throttled: the throttle counters rose, or the clock fell more than 10% below the run's
// median clock of the CPU while its temperature was within 5 °C of the hottest of the run.
std::optional<bool> IsThrottled(const TIterationSensors& iteration, const TCpuSensorSummary& run);

TCpuSensorSummary SummarizeCpu(const TSensorSamples& samples, int cpu, std::span<const TIterationSensors> iterations);

// The same from the iterations' own figures alone, for a run whose samples are gone (a log
// that ends before its run did): the clock and temperature spreads are those of the
// iterations' means and highest readings.
TCpuSensorSummary SummarizeIterations(std::span<const TIterationSensors> iterations);

// The highest clock sample of the CPU inside its turns, each turn its iterations up to a pause of
// `turnGapNs` or more; unknown when no clock sample falls inside one.
std::optional<double> HighestClockInTurns(const TSensorSamples& samples, int cpu, const TRecords& records,
                                          int64_t turnGapNs);

// Throttled iterations by the rule above against a run's spreads; unknown when the sensors
// could not tell for any iteration.
std::optional<int64_t> CountThrottled(std::span<const TIterationSensors> iterations, const TCpuSensorSummary& run);

} // namespace vornex
