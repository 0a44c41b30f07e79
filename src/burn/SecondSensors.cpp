/*
 * Tallies one CPU's seconds by their rounded sensor readings and derives spreads and throttled
 * iterations from the tally. Add turns a second into a key and raises that key's counts; Spread
 * and Throttled turn the keys back into readings and weigh them by those counts. Spreads are
 * weighted by seconds, throttling by iterations.
 */
#include "burn/SecondSensors.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

namespace vornex {

namespace {

constexpr int32_t Unknown = INT32_MIN;

int32_t Tenths(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value))
        return Unknown;
    // The limits keep the cast within int32_t and clear of Unknown. Clocks of 3399.96 and 3400.04
    // MHz both become 34000 and share an entry.
    return static_cast<int32_t>(std::clamp(std::round(*value * 10.0), -2e9, 2e9));
}

std::optional<double> FromTenths(int32_t tenths)
{
    return tenths == Unknown ? std::nullopt : std::optional(tenths / 10.0);
}

// The spread of values each held by `count` seconds, its median between the middle two as
// SummarizeIterations takes it.
TSpread SpreadOfCounted(std::vector<std::pair<double, int64_t>> values)
{
    int64_t total = 0;
    for (const auto& value : values)
        total += value.second;
    // Without any value there is no front or back to read, so the spread stays at its default.
    if (total == 0)
        return {};
    std::sort(values.begin(), values.end());
    // Finds the value at a rank counted from 0, as if each were written out `count` times. For 10
    // held 2 seconds, 20 held 1 and 30 held 1, ranks 1 and 2 give 10 and 20, so the median is 15.
    const auto valueAt = [&](int64_t rank) {
        for (const auto& [value, count] : values)
            if ((rank -= count) < 0)
                return value;
        return values.back().first;
    };
    const double median = total % 2 ? valueAt(total / 2) : (valueAt(total / 2 - 1) + valueAt(total / 2)) / 2.0;
    return {values.front().first, median, values.back().first};
}

} // namespace

TSecondSensorTally::TKey TSecondSensorTally::KeyOf(const TIterationSensors& second)
{
    const int8_t rose = second.ThrottleCountersRose ? static_cast<int8_t>(*second.ThrottleCountersRose) : int8_t{-1};
    return {Tenths(second.ClockMHz), Tenths(second.TemperatureC), rose};
}

TIterationSensors TSecondSensorTally::SensorsOf(const TKey& key)
{
    const auto [clock, temperature, rose] = key;
    // The third field is not part of the key, so it comes back empty.
    return {FromTenths(clock), FromTenths(temperature), std::nullopt,
            rose < 0 ? std::nullopt : std::optional<bool>(rose == 1)};
}

void TSecondSensorTally::Add(const TIterationSensors& second, int64_t iterations)
{
    TCount& count = FCounts[KeyOf(second)];
    ++count.Seconds;
    count.Iterations += iterations;
}

TCpuSensorSummary TSecondSensorTally::Spread() const
{
    std::vector<std::pair<double, int64_t>> clocks;
    std::vector<std::pair<double, int64_t>> temperatures;
    for (const auto& [key, count] : FCounts) {
        const TIterationSensors second = SensorsOf(key);
        if (second.ClockMHz)
            clocks.emplace_back(*second.ClockMHz, count.Seconds);
        if (second.TemperatureC)
            temperatures.emplace_back(*second.TemperatureC, count.Seconds);
    }
    TCpuSensorSummary summary{SpreadOfCounted(std::move(clocks)), SpreadOfCounted(std::move(temperatures)),
                              std::nullopt};
    // IsThrottled judges a second against the spreads, so these must be in the summary first.
    summary.Throttled = Throttled(summary);
    return summary;
}

std::optional<int64_t> TSecondSensorTally::Throttled(const TCpuSensorSummary& run) const
{
    std::optional<int64_t> throttled;
    // A second that can be judged but was not throttled adds 0, which turns unknown into a known
    // count.
    for (const auto& [key, count] : FCounts)
        if (const std::optional<bool> found = IsThrottled(SensorsOf(key), run))
            throttled = throttled.value_or(0) + (*found ? count.Iterations : 0);
    return throttled;
}

} // namespace vornex
