#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "burn/SensorStats.h"

namespace vornex {

// What the sensors saw over one CPU's seconds, as a log's aggregate lines give them: each second's
// mean clock, hottest temperature and whether the throttle counters rose, with its iterations.
// Readings are kept to a tenth of a MHz and of a degree, so the memory grows with the distinct
// readings and never with the seconds.
class TSecondSensorTally {
public:
    void Add(const TIterationSensors& second, int64_t iterations);

    // The clock and temperature spreads of the seconds' figures, each second one value: what a run
    // whose end is missing has for its spreads.
    TCpuSensorSummary Spread() const;
    // A second found throttled by IsThrottled against the run's spreads throttled every one of its
    // iterations; unknown when the sensors could not tell for any second.
    std::optional<int64_t> Throttled(const TCpuSensorSummary& run) const;

private:
    // Tenths, or Unknown; the counters' rise as -1 for unknown, 0 or 1.
    using TKey = std::tuple<int32_t, int32_t, int8_t>;
    struct TCount {
        int64_t Seconds = 0;
        int64_t Iterations = 0;
    };

    static TKey KeyOf(const TIterationSensors& second);
    static TIterationSensors SensorsOf(const TKey& key);

    std::map<TKey, TCount> FCounts;
};

} // namespace vornex
