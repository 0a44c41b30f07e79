#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "burn/GrowingRows.h"
#include "common/PeriodicThread.h"
#include "platform/Sensors.h"

namespace vornex {

// One CPU at one sample, in the units people read. A sample of the clocks alone knows nothing
// of the rest, whatever an earlier sample read.
struct TCpuSensorSample {
    // The monotonic clock (nanoseconds) when the sample was taken, as TIterationRecord::StartNs.
    int64_t TimeNs = 0;
    std::optional<double> ClockMHz;
    // The hottest of the CPU's sensors.
    std::optional<double> TemperatureC;
    std::optional<int64_t> CoreThrottleCount;
    std::optional<int64_t> PackageThrottleCount;
    // The package's mean power since the sample before that read every sensor.
    std::optional<double> PackageWatts;
};

// The samples of one run, appended by the sampler alone and read by any thread while it runs.
// Memory grows with the samples, a chunk at a time, up to the capacity.
// A sample that leaves out the slow sensors is published with the next one that reads them, so
// a reader that sees a sample taken after an interval also sees every sensor read after it.
class TSensorSamples {
public:
    TSensorSamples(const TSensorMap& map, int64_t capacity);

    const TSensorMap& Map() const { return FMap; }
    int64_t Capacity() const { return FCapacity; }

    // For the sampler: keeps a snapshot taken at timeNs (later than the one before); false when
    // full or when the system refuses more memory.
    bool Append(int64_t timeNs, const TSensorSnapshot& snapshot);

    // For readers: every sample below this count is complete.
    int64_t Published() const { return FPublished.load(std::memory_order_acquire); }
    int64_t TimeNs(int64_t index) const { return Row(index)[0]; }
    // Whether the sample read the slow sensors too; the ones that did not know only the clocks.
    bool ReadEverySensor(int64_t index) const { return Row(index)[1] != 0; }
    // The CPU in TSensorMap::Cpus at `slot`.
    TCpuSensorSample CpuSample(int64_t index, size_t slot) const;
    std::optional<double> TemperatureC(int64_t index, size_t sensor) const;
    // The zone's mean power since the sample before that read every sensor.
    std::optional<double> ZoneWatts(int64_t index, size_t zone) const;

private:
    // 256 samples in the first chunk.
    static constexpr unsigned FirstShift = 8;

    int64_t* Row(int64_t index) const { return reinterpret_cast<int64_t*>(FRows.Row(index)); }
    bool Grow();
    std::optional<int64_t> Cell(int64_t index, size_t column) const;
    std::optional<int64_t> Microwatts(size_t zone, int64_t timeNs, const TReading& energy) const;

    const TSensorMap& FMap;
    // Columns of a row: the time, whether every sensor was read, then clocks (kHz), temperatures
    // (millidegrees), throttle counts and zone powers (microwatts), each column a sensor of the map.
    static constexpr size_t ClockColumn = 2;
    size_t FTemperatureColumn;
    size_t FThrottleColumn;
    size_t FPowerColumn;
    int64_t FWidth;
    int64_t FCapacity;
    TGrowingRows FRows;
    std::atomic<int64_t> FPublished{0};
    // The writer's own: the rows written, and the energies of the last sample that read them,
    // for the power since.
    int64_t FWritten = 0;
    std::vector<TReading> FLastEnergies;
    int64_t FLastEnergyNs = 0;
};

constexpr double DefaultSampleRate = 10.0;
// Faster, and reading the sensors would keep the sampler's thread busy beside the workers;
// slower, and an iteration would wait minutes to learn its sensors.
constexpr double MinSampleRate = 0.01;
constexpr double MaxSampleRate = 100.0;
// At the default rate, more than nine days.
constexpr int64_t DefaultSampleCapacity = int64_t{1} << 23;
// coretemp reads a core's temperature afresh at most once a second: sooner says nothing new.
constexpr double DefaultSlowSensorSeconds = 1.0;

// Which sensors the samples of a sampler read: the clocks in every sample; the temperatures,
// throttle counters and energy counters in the first sample and in every SlowEvery()th after
// it, about `slowSensorSeconds` apart (in every sample when that is shorter than the period).
class TSensorSchedule {
public:
    // Raises Exception for a rate outside MinSampleRate to MaxSampleRate or a negative interval.
    TSensorSchedule(double samplesPerSecond, double slowSensorSeconds);

    int64_t SlowEvery() const { return FSlowEvery; }
    // What the sample numbered `sample` reads, the first being 0.
    TSensorSet SetOf(int64_t sample) const { return sample % FSlowEvery == 0 ? TSensorSet::All : TSensorSet::Clocks; }

private:
    int64_t FSlowEvery;
};

// Reads a machine's sensors on a thread of its own at a steady rate, from Start until Stop,
// into samples any thread may read meanwhile. The burn's workers take no part in it.
class TSensorSampler {
public:
    // Raises Exception for a rate outside MinSampleRate to MaxSampleRate.
    explicit TSensorSampler(TSensorMap map, double samplesPerSecond = DefaultSampleRate,
                            int64_t capacity = DefaultSampleCapacity,
                            double slowSensorSeconds = DefaultSlowSensorSeconds);
    ~TSensorSampler();
    TSensorSampler(const TSensorSampler&) = delete;
    TSensorSampler& operator=(const TSensorSampler&) = delete;

    // Once: takes the first sample at once, then one every 1 / rate seconds until Stop or the
    // store is full, each reading what the schedule says.
    void Start();
    // Takes a last sample of every sensor once the thread has ended; what it sampled stays.
    void Stop();

    const TSensorMap& Map() const { return FMap; }
    const TSensorSamples& Samples() const { return FSamples; }
    const TSensorSchedule& Schedule() const { return FSchedule; }

private:
    bool TakeSample(TSensorSet set);

    TSensorMap FMap;
    TSensorSamples FSamples;
    TSensorSchedule FSchedule;
    int64_t FTaken = 0;
    TSensorSnapshot FSnapshot;
    // Last, so that it ends before what it samples goes.
    TPeriodicThread FThread;
};

} // namespace vornex
