#include "burn/SensorStats.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vornex {

namespace {

// The first of the first `count` samples taken at or after timeNs; count when none was.
int64_t FirstAtOrAfter(const TSensorSamples& samples, int64_t count, int64_t timeNs)
{
    int64_t low = 0;
    int64_t high = count;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (samples.TimeNs(middle) < timeNs)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

class TMean {
public:
    void Add(const std::optional<double>& value)
    {
        if (value) {
            FSum += *value;
            ++FCount;
        }
    }
    std::optional<double> Value() const
    {
        return FCount > 0 ? std::optional<double>(FSum / static_cast<double>(FCount)) : std::nullopt;
    }

private:
    double FSum = 0.0;
    int64_t FCount = 0;
};

// Clock, temperature and power over the samples from `first` up to `last`.
TIterationSensors Over(const TSensorSamples& samples, size_t slot, int64_t first, int64_t last)
{
    TMean clock;
    TMean watts;
    TIterationSensors seen;
    for (int64_t index = first; index < last; ++index) {
        const TCpuSensorSample sample = samples.CpuSample(index, slot);
        clock.Add(sample.ClockMHz);
        watts.Add(sample.PackageWatts);
        if (sample.TemperatureC)
            seen.TemperatureC = std::max(seen.TemperatureC.value_or(*sample.TemperatureC), *sample.TemperatureC);
    }
    seen.ClockMHz = clock.Value();
    seen.PackageWatts = watts.Value();
    return seen;
}

// Of the samples just before and just after an interval with none inside, the closer one.
int64_t Nearest(const TSensorSamples& samples, int64_t count, int64_t after, int64_t startNs, int64_t endNs)
{
    if (after == count)
        return count - 1;
    if (after == 0)
        return 0;
    return startNs - samples.TimeNs(after - 1) <= samples.TimeNs(after) - endNs ? after - 1 : after;
}

std::optional<bool> Rose(const std::optional<int64_t>& before, const std::optional<int64_t>& after)
{
    return before && after ? std::optional<bool>(*after > *before) : std::nullopt;
}

// Counters are compared across the samples that bracket the iteration, so an event is placed
// no closer than one sample interval from its edges.
std::optional<bool> CountersRose(const TSensorSamples& samples, size_t slot, int64_t count, int64_t startNs,
                                 int64_t endNs)
{
    const int64_t before = std::max<int64_t>(FirstAtOrAfter(samples, count, startNs + 1) - 1, 0);
    const int64_t after = std::min(FirstAtOrAfter(samples, count, endNs), count - 1);
    if (after <= before)
        return std::nullopt;
    const TCpuSensorSample first = samples.CpuSample(before, slot);
    const TCpuSensorSample last = samples.CpuSample(after, slot);
    const std::optional<bool> core = Rose(first.CoreThrottleCount, last.CoreThrottleCount);
    const std::optional<bool> package = Rose(first.PackageThrottleCount, last.PackageThrottleCount);
    if (!core && !package)
        return std::nullopt;
    return core.value_or(false) || package.value_or(false);
}

TSpread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    const double median = values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2.0;
    return {values.front(), median, values.back()};
}

} // namespace

TIterationSensors SensorsDuring(const TSensorSamples& samples, int cpu, int64_t startNs, double wallSeconds)
{
    const std::optional<size_t> slot = samples.Map().SlotOf(cpu);
    const int64_t count = samples.Published();
    if (!slot || count == 0)
        return {};
    const int64_t endNs = startNs + std::llround(wallSeconds * 1e9);
    const int64_t first = FirstAtOrAfter(samples, count, startNs);
    const int64_t last = FirstAtOrAfter(samples, count, endNs + 1);
    const int64_t nearest = Nearest(samples, count, first, startNs, endNs);
    TIterationSensors seen
        = first < last ? Over(samples, *slot, first, last) : Over(samples, *slot, nearest, nearest + 1);
    seen.ThrottleCountersRose = CountersRose(samples, *slot, count, startNs, endNs);
    return seen;
}

std::optional<bool> IsThrottled(const TIterationSensors& iteration, const TCpuSensorSummary& run)
{
    if (iteration.ThrottleCountersRose == true)
        return true;
    const bool clockTells = iteration.ClockMHz && iteration.TemperatureC && run.ClockMHz.Median && run.TemperatureC.Max;
    if (clockTells && 10.0 * *iteration.ClockMHz < 9.0 * *run.ClockMHz.Median
        && *iteration.TemperatureC >= *run.TemperatureC.Max - 5.0)
        return true;
    if (clockTells || iteration.ThrottleCountersRose)
        return false;
    return std::nullopt;
}

TCpuSensorSummary SummarizeCpu(const TSensorSamples& samples, int cpu, std::span<const TIterationSensors> iterations)
{
    const std::optional<size_t> slot = samples.Map().SlotOf(cpu);
    std::vector<double> clocks;
    std::vector<double> temperatures;
    for (int64_t index = 0, count = slot ? samples.Published() : 0; index < count; ++index) {
        const TCpuSensorSample sample = samples.CpuSample(index, *slot);
        if (sample.ClockMHz)
            clocks.push_back(*sample.ClockMHz);
        if (sample.TemperatureC)
            temperatures.push_back(*sample.TemperatureC);
    }
    TCpuSensorSummary summary{SpreadOf(std::move(clocks)), SpreadOf(std::move(temperatures)), std::nullopt};
    summary.Throttled = CountThrottled(iterations, summary);
    return summary;
}

TCpuSensorSummary SummarizeIterations(std::span<const TIterationSensors> iterations)
{
    std::vector<double> clocks;
    std::vector<double> temperatures;
    for (const TIterationSensors& iteration : iterations) {
        if (iteration.ClockMHz)
            clocks.push_back(*iteration.ClockMHz);
        if (iteration.TemperatureC)
            temperatures.push_back(*iteration.TemperatureC);
    }
    TCpuSensorSummary summary{SpreadOf(std::move(clocks)), SpreadOf(std::move(temperatures)), std::nullopt};
    summary.Throttled = CountThrottled(iterations, summary);
    return summary;
}

std::optional<int64_t> CountThrottled(std::span<const TIterationSensors> iterations, const TCpuSensorSummary& run)
{
    std::optional<int64_t> count;
    for (const TIterationSensors& iteration : iterations)
        if (const std::optional<bool> throttled = IsThrottled(iteration, run))
            count = count.value_or(0) + (*throttled ? 1 : 0);
    return count;
}

} // namespace vornex
