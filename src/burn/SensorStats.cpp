/*
 * Turns sensor samples into figures for one iteration and for a whole run of a CPU. SensorsDuring
 * picks the samples inside an iteration, or the nearest one, and condenses them into clock,
 * temperature, power and a verdict on the throttle counters. SummarizeCpu and SummarizeIterations
 * spread such figures over a run, then have CountThrottled judge the iterations against those
 * spreads, so the spreads must be filled first. The searches rely on sample times that ascend, and
 * on a published count read once per call, as the sampler may append meanwhile. A figure that
 * cannot be known stays an empty optional rather than zero.
 */
#include "burn/SensorStats.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vornex {

namespace {

// The first of the first `count` samples taken at or after timeNs; count when none was.
int64_t FirstAtOrAfter(const TSensorSamples& samples, int64_t count, int64_t timeNs)
{
    // A binary search, right only while times ascend and `count` is no more than what is
    // published. With samples at 0, 100 and 200 and timeNs 150, middle 1 (100) moves low to 2,
    // middle 2 (200) moves high to 2, and 2 is returned.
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

// A mean over the values that are known: an empty optional adds neither to the sum nor to the
// count, so samples of the clocks alone do not pull a power mean towards zero.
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

// Clock, temperature and power over the samples from `first` up to `last`; the temperature and
// power of those that read every sensor, as the others know only the clocks.
TIterationSensors Over(const TSensorSamples& samples, size_t slot, int64_t first, int64_t last)
{
    TMean clock;
    TMean watts;
    TIterationSensors seen;
    for (int64_t index = first; index < last; ++index) {
        const TCpuSensorSample sample = samples.CpuSample(index, slot);
        clock.Add(sample.ClockMHz);
        watts.Add(sample.PackageWatts);
        // The maximum starts from the first known reading, not from 0, so readings below zero come
        // out right too.
        if (sample.TemperatureC)
            seen.TemperatureC = std::max(seen.TemperatureC.value_or(*sample.TemperatureC), *sample.TemperatureC);
    }
    seen.ClockMHz = clock.Value();
    seen.PackageWatts = watts.Value();
    return seen;
}

bool EverySensor(const TSensorSamples& samples, int64_t index)
{
    return samples.ReadEverySensor(index);
}

bool AnySample(const TSensorSamples&, int64_t)
{
    return true;
}

using TWanted = bool (*)(const TSensorSamples&, int64_t);

// Of the wanted samples just before `from` and from `to` on, the one closer to the interval
// [startNs, endNs]; -1 when there is none.
int64_t Nearest(const TSensorSamples& samples, int64_t count, int64_t from, int64_t to, int64_t startNs, int64_t endNs,
                TWanted wanted)
{
    int64_t before = from - 1;
    while (before >= 0 && !wanted(samples, before))
        --before;
    int64_t after = to;
    while (after < count && !wanted(samples, after))
        ++after;
    // No wanted sample follows, so the earlier one is the answer, and it is already -1 if there
    // was none either.
    if (after == count)
        return before;
    if (before < 0)
        return after;
    // Distance is measured from the interval's near edge on each side, and a tie goes to the
    // earlier sample. For an interval 1000 to 1200 with samples at 940 and 1250, the distances are
    // 60 and 50, so the later one wins.
    return startNs - samples.TimeNs(before) <= samples.TimeNs(after) - endNs ? before : after;
}

// The samples from `first` up to `last` when one of them is wanted, else the wanted one nearest
// to the interval; empty when there is none.
std::pair<int64_t, int64_t> InsideOrNearest(const TSensorSamples& samples, int64_t count, int64_t first, int64_t last,
                                            int64_t startNs, int64_t endNs, TWanted wanted)
{
    // One wanted sample is enough to return the whole range, unwanted ones included; Over then
    // skips the values those lack.
    for (int64_t index = first; index < last; ++index)
        if (wanted(samples, index))
            return {first, last};
    const int64_t nearest = Nearest(samples, count, first, last, startNs, endNs, wanted);
    return nearest < 0 ? std::pair<int64_t, int64_t>(0, 0) : std::pair(nearest, nearest + 1);
}

// Needs both readings, and an equal or lower later count is false, not unknown.
std::optional<bool> Rose(const std::optional<int64_t>& before, const std::optional<int64_t>& after)
{
    return before && after ? std::optional<bool>(*after > *before) : std::nullopt;
}

// Counters are compared across the samples that read them and bracket the iteration, so an
// event is placed no closer than the interval between two such samples from its edges.
std::optional<bool> CountersRose(const TSensorSamples& samples, size_t slot, int64_t count, int64_t startNs,
                                 int64_t endNs)
{
    // The last sample at or before the start: searching for startNs + 1 and stepping back one
    // keeps a sample taken exactly at startNs. With samples at 0, 1000 and 2000 and an iteration
    // from 1000 to 1800, this gives index 1 and the search for the end gives index 2. An iteration
    // that began before the first sample is held against sample 0.
    int64_t before = std::max<int64_t>(FirstAtOrAfter(samples, count, startNs + 1) - 1, 0);
    while (before > 0 && !samples.ReadEverySensor(before))
        --before;
    // Clamped to the last sample when none has been taken since the end. If that one did not read
    // the counters, they come back empty and the answer is unknown.
    int64_t after = std::min(FirstAtOrAfter(samples, count, endNs), count - 1);
    while (after < count - 1 && !samples.ReadEverySensor(after))
        ++after;
    // A single sample, or an iteration that began after the last one, leaves no two samples to
    // compare.
    if (after <= before)
        return std::nullopt;
    const TCpuSensorSample first = samples.CpuSample(before, slot);
    const TCpuSensorSample last = samples.CpuSample(after, slot);
    const std::optional<bool> core = Rose(first.CoreThrottleCount, last.CoreThrottleCount);
    const std::optional<bool> package = Rose(first.PackageThrottleCount, last.PackageThrottleCount);
    if (!core && !package)
        return std::nullopt;
    // One known counter suffices: an unknown one counts as not risen beside it.
    return core.value_or(false) || package.value_or(false);
}

TSpread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // An even count averages the two middle values: 3000, 3200, 3400 and 3600 give 3300.
    const size_t half = values.size() / 2;
    const double median = values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2.0;
    return {values.front(), median, values.back()};
}

} // namespace

TIterationSensors SensorsDuring(const TSensorSamples& samples, int cpu, int64_t startNs, double wallSeconds)
{
    const std::optional<size_t> slot = samples.Map().SlotOf(cpu);
    // Read once, so that the searches below agree on where the samples end while the sampler goes
    // on appending.
    const int64_t count = samples.Published();
    if (!slot || count == 0)
        return {};
    const int64_t endNs = startNs + std::llround(wallSeconds * 1e9);
    const int64_t first = FirstAtOrAfter(samples, count, startNs);
    // The bound is exclusive, so endNs + 1 keeps a sample taken exactly at endNs.
    const int64_t last = FirstAtOrAfter(samples, count, endNs + 1);
    const auto [clockFirst, clockLast] = InsideOrNearest(samples, count, first, last, startNs, endNs, AnySample);
    TIterationSensors seen = Over(samples, *slot, clockFirst, clockLast);
    // Chosen apart from the clocks because an iteration may hold several clock samples and none
    // that read the slow sensors. Its clock is then a mean of the samples inside, while
    // temperature and power come from one sample outside it.
    const auto [slowFirst, slowLast] = InsideOrNearest(samples, count, first, last, startNs, endNs, EverySensor);
    const TIterationSensors slow
        = slowFirst == clockFirst && slowLast == clockLast ? seen : Over(samples, *slot, slowFirst, slowLast);
    seen.TemperatureC = slow.TemperatureC;
    seen.PackageWatts = slow.PackageWatts;
    seen.ThrottleCountersRose = CountersRose(samples, *slot, count, startNs, endNs);
    return seen;
}

// A rise of the counters settles it alone; otherwise clock and temperature decide if all four
// figures are known. Against a run with a median of 4000 MHz and a maximum of 90 °C, an iteration
// at 3500 MHz and 86 °C is throttled, one at 3700 MHz is not. Counters known not to have risen
// give false even without a clock, and with neither source the answer is unknown.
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
    // A CPU without a slot in the map gets a count of 0 and so empty spreads, and the slot is not
    // dereferenced.
    for (int64_t index = 0, count = slot ? samples.Published() : 0; index < count; ++index) {
        const TCpuSensorSample sample = samples.CpuSample(index, *slot);
        if (sample.ClockMHz)
            clocks.push_back(*sample.ClockMHz);
        if (sample.TemperatureC)
            temperatures.push_back(*sample.TemperatureC);
    }
    TCpuSensorSummary summary{SpreadOf(std::move(clocks)), SpreadOf(std::move(temperatures)), std::nullopt};
    // Set after construction because the rule reads the spreads of this same summary.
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

std::optional<double> HighestClockInTurns(const TSensorSamples& samples, int cpu, const TRecords& records,
                                          int64_t turnGapNs)
{
    const std::optional<size_t> slot = samples.Map().SlotOf(cpu);
    const int64_t count = samples.Published();
    std::optional<double> highest;
    // Each pass handles one turn, records `first` to `last`, and the next begins right after it;
    // this needs records in order of time. With a gap of 1 s, an iteration starting 0.2 s after
    // the previous end stays in the turn, one starting 5 s after opens another. Samples in the
    // short pauses within a turn count too.
    for (size_t first = 0, last = 0; slot && first < records.size(); first = ++last) {
        while (last + 1 < records.size() && records[last + 1].StartNs() - records[last].EndNs() < turnGapNs)
            ++last;
        const int64_t to = FirstAtOrAfter(samples, count, records[last].EndNs() + 1);
        for (int64_t index = FirstAtOrAfter(samples, count, records[first].StartNs()); index < to; ++index)
            if (const std::optional<double> clock = samples.CpuSample(index, *slot).ClockMHz)
                highest = std::max(highest.value_or(*clock), *clock);
    }
    return highest;
}

std::optional<int64_t> CountThrottled(std::span<const TIterationSensors> iterations, const TCpuSensorSummary& run)
{
    std::optional<int64_t> count;
    // Adding 0 for an iteration that was not throttled still makes the count known: unknown, false
    // and true give 1, false alone gives 0, and unknown alone stays unknown.
    for (const TIterationSensors& iteration : iterations)
        if (const std::optional<bool> throttled = IsThrottled(iteration, run))
            count = count.value_or(0) + (*throttled ? 1 : 0);
    return count;
}

} // namespace vornex
