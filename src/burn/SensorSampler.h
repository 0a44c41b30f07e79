#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ReservedMemory.h"
#include "platform/Sensors.h"

namespace vornex {

// One CPU at one sample, in the units people read.
struct TCpuSensorSample {
    // The monotonic clock (nanoseconds) when the sample was taken, as TIterationRecord::StartNs.
    int64_t TimeNs = 0;
    std::optional<double> ClockMHz;
    // The hottest of the CPU's sensors.
    std::optional<double> TemperatureC;
    std::optional<int64_t> CoreThrottleCount;
    std::optional<int64_t> PackageThrottleCount;
    // The package's mean power since the sample before.
    std::optional<double> PackageWatts;
};

// The samples of one run, appended by the sampler alone and read by any thread while it runs:
// a sample is complete before the count that publishes it. Sized before the run, so appending
// never allocates; memory is taken only as samples arrive.
class TSensorSamples {
public:
    TSensorSamples(const TSensorMap& map, int64_t capacity);

    const TSensorMap& Map() const { return FMap; }
    int64_t Capacity() const { return FCapacity; }

    // For the sampler: keeps a snapshot taken at timeNs (later than the one before); false when full.
    bool Append(int64_t timeNs, const TSensorSnapshot& snapshot);

    // For readers: every sample below this count is complete.
    int64_t Published() const { return FPublished.load(std::memory_order_acquire); }
    int64_t TimeNs(int64_t index) const { return Row(index)[0]; }
    // The CPU in TSensorMap::Cpus at `slot`.
    TCpuSensorSample CpuSample(int64_t index, size_t slot) const;
    std::optional<double> TemperatureC(int64_t index, size_t sensor) const;
    std::optional<double> ZoneWatts(int64_t index, size_t zone) const;

private:
    int64_t* Row(int64_t index) const { return FRows + index * FWidth; }
    std::optional<int64_t> Cell(int64_t index, size_t column) const;
    std::optional<int64_t> Microwatts(size_t zone, int64_t timeNs, const TReading& energy) const;

    const TSensorMap& FMap;
    // Columns of a row: the time, then clocks (kHz), temperatures (millidegrees), throttle
    // counts and zone powers (microwatts), each column a sensor of the map.
    size_t FTemperatureColumn;
    size_t FThrottleColumn;
    size_t FPowerColumn;
    int64_t FWidth;
    int64_t FCapacity;
    TReservedMemory FMemory;
    int64_t* FRows;
    std::atomic<int64_t> FPublished{0};
    // The writer's own: the energies of the sample before, for the power since.
    std::vector<TReading> FLastEnergies;
    int64_t FLastTimeNs = 0;
};

constexpr double DefaultSampleRate = 10.0;
// At the default rate, more than nine days.
constexpr int64_t DefaultSampleCapacity = int64_t{1} << 23;

// Reads a machine's sensors on a thread of its own at a steady rate, from Start until Stop,
// into samples any thread may read meanwhile. The burn's workers take no part in it.
class TSensorSampler {
public:
    // Raises Exception for a rate that is not a positive number.
    explicit TSensorSampler(TSensorMap map, double samplesPerSecond = DefaultSampleRate,
                            int64_t capacity = DefaultSampleCapacity);
    ~TSensorSampler();
    TSensorSampler(const TSensorSampler&) = delete;
    TSensorSampler& operator=(const TSensorSampler&) = delete;

    // Once: takes the first sample at once, then one every 1 / rate seconds until Stop or the
    // store is full.
    void Start();
    // Takes a last sample once the thread has ended; what it sampled stays.
    void Stop();

    const TSensorMap& Map() const { return FMap; }
    const TSensorSamples& Samples() const { return FSamples; }

private:
    void Run();
    bool TakeSample();

    TSensorMap FMap;
    TSensorSamples FSamples;
    std::chrono::nanoseconds FPeriod;
    TSensorSnapshot FSnapshot;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

} // namespace vornex
