/*
 * Samples clocks, temperatures, throttle counters and energy at a fixed rate into rows of
 * integers, and turns those rows back into readings per CPU. The sampler's thread calls
 * TakeSample, which reads the sensors into one reused snapshot and appends it; the schedule
 * decides which samples include the slow sensors. Energy counters are stored as the mean power
 * since the previous full sample. Rows become visible to readers through the published count,
 * which can lag behind the rows written.
 */
#include "burn/SensorSampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/Exceptions.h"
#include "platform/Clocks.h"

namespace vornex {

namespace {

constexpr int64_t Unknown = std::numeric_limits<int64_t>::min();

// A failed reading is stored as Unknown, so it cannot be taken for a measured 0.
void Put(int64_t* cells, const std::vector<TReading>& readings)
{
    for (size_t i = 0; i < readings.size(); ++i)
        cells[i] = readings[i].Ok() ? readings[i].Value : Unknown;
}

void CheckRate(double samplesPerSecond)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(samplesPerSecond >= MinSampleRate && samplesPerSecond <= MaxSampleRate))
        throw Exception("The sample rate must be from 0.01 to 100 samples a second");
}

std::chrono::nanoseconds PeriodOf(double samplesPerSecond)
{
    CheckRate(samplesPerSecond);
    // 0.01 samples a second give a period of 100 s, 100 give 10 ms.
    const auto period
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(1.0 / samplesPerSecond));
    return std::max(period, std::chrono::nanoseconds(1));
}

int64_t SlowEveryOf(double samplesPerSecond, double slowSensorSeconds)
{
    CheckRate(samplesPerSecond);
    if (!std::isfinite(slowSensorSeconds) || slowSensorSeconds < 0.0)
        throw Exception("The slow sensors' interval must be a number of seconds from 0 up");
    // 10 samples a second and 2.5 s make every 25th sample a slow one; 1 a second and 0.2 s round
    // to 0, which becomes 1, so that each sample is. The cap keeps the cast within int64_t, even
    // for an infinite product.
    const double samples = std::min(std::round(samplesPerSecond * slowSensorSeconds), 1e15);
    return std::max<int64_t>(static_cast<int64_t>(samples), 1);
}

} // namespace

TSensorSchedule::TSensorSchedule(double samplesPerSecond, double slowSensorSeconds)
    : FSlowEvery(SlowEveryOf(samplesPerSecond, slowSensorSeconds))
{
}

// A row holds the time, the full-sample flag, then the clocks, temperatures, throttle counters and
// zone powers. With 4 clocks, 2 temperature sensors, 3 counters and 1 zone, the last three groups
// start 4, 6 and 9 cells after ClockColumn. Each offset builds on the one before, so the members
// must be declared in this order.
TSensorSamples::TSensorSamples(const TSensorMap& map, int64_t capacity)
    : FMap(map),
      FTemperatureColumn(ClockColumn + map.ClockCount()),
      FThrottleColumn(FTemperatureColumn + map.TemperatureSensors().size()),
      FPowerColumn(FThrottleColumn + map.ThrottleCounterCount()),
      FWidth(static_cast<int64_t>(FPowerColumn + map.EnergyZones().size())),
      FCapacity(std::max<int64_t>(capacity, 0)),
      FRows(static_cast<size_t>(FWidth) * sizeof(int64_t), FirstShift, FCapacity),
      FLastEnergies(map.EnergyZones().size())
{
}

// Returns false, with nothing written, when the store is full and cannot grow.
bool TSensorSamples::Append(int64_t timeNs, const TSensorSnapshot& snapshot)
{
    if (FWritten == FRows.Room() && !Grow())
        return false;
    int64_t* row = Row(FWritten);
    const bool all = snapshot.Set == TSensorSet::All;
    row[0] = timeNs;
    row[1] = all ? 1 : 0;
    Put(row + ClockColumn, snapshot.Frequencies);
    if (all) {
        Put(row + FTemperatureColumn, snapshot.Temperatures);
        Put(row + FThrottleColumn, snapshot.ThrottleCounts);
        // Power needs the previous energies and their time, so both are replaced only after every
        // zone is done.
        for (size_t zone = 0; zone < snapshot.Energies.size(); ++zone)
            row[FPowerColumn + zone] = Microwatts(zone, timeNs, snapshot.Energies[zone]).value_or(Unknown);
        FLastEnergies = snapshot.Energies;
        FLastEnergyNs = timeNs;
    } else {
        // Slow sensors were not read for this row; marking their cells keeps the snapshot's older
        // values from passing as new ones.
        std::fill(row + FTemperatureColumn, row + FWidth, Unknown);
    }
    ++FWritten;
    // A row with clocks alone waits for the next full one, unless the store has reached its
    // capacity and no other can follow. The release store makes the cells visible to a reader that
    // loads the count with acquire.
    if (all || FWritten == FCapacity)
        FPublished.store(FWritten, std::memory_order_release);
    return true;
}

// The sampler's thread takes the memory: a refusal ends the samples as a full store does.
bool TSensorSamples::Grow()
{
    try {
        return FRows.Grow();
    } catch (const std::exception&) {
        return false;
    }
}

// Mean power since the last full sample; unknown if either reading failed or no time has passed.
std::optional<int64_t> TSensorSamples::Microwatts(size_t zone, int64_t timeNs, const TReading& energy) const
{
    const TReading& last = FLastEnergies[zone];
    if (!energy.Ok() || !last.Ok() || timeNs <= FLastEnergyNs)
        return std::nullopt;
    int64_t used = energy.Value - last.Value;
    if (used < 0) {
        // The counter went past its range and started again from 0.
        const std::optional<int64_t> range = FMap.EnergyZones()[zone].MaxRangeUj;
        // With a range of 1000, a counter going from 990 to 15 gives -975, corrected to 25. A drop
        // larger than the range cannot be one restart, so the power stays unknown.
        if (!range || *range + used < 0)
            return std::nullopt;
        used += *range;
    }
    // Microjoules times 1e9 over nanoseconds are microwatts: 5,000,000 uJ in 100,000,000 ns make
    // 50,000,000 uW, or 50 W.
    return std::llround(static_cast<double>(used) * 1e9 / static_cast<double>(timeNs - FLastEnergyNs));
}

std::optional<int64_t> TSensorSamples::Cell(int64_t index, size_t column) const
{
    const int64_t value = Row(index)[column];
    return value == Unknown ? std::nullopt : std::optional<int64_t>(value);
}

std::optional<double> TSensorSamples::TemperatureC(int64_t index, size_t sensor) const
{
    const std::optional<int64_t> milli = Cell(index, FTemperatureColumn + sensor);
    return milli ? std::optional<double>(static_cast<double>(*milli) / 1000.0) : std::nullopt;
}

std::optional<double> TSensorSamples::ZoneWatts(int64_t index, size_t zone) const
{
    const std::optional<int64_t> micro = Cell(index, FPowerColumn + zone);
    return micro ? std::optional<double>(static_cast<double>(*micro) / 1e6) : std::nullopt;
}

// `slot` is a position in the map's list of CPUs, not a CPU number. A negative sensor index means
// the CPU has no such sensor, and its field stays empty.
TCpuSensorSample TSensorSamples::CpuSample(int64_t index, size_t slot) const
{
    const TCpuSensors& cpu = FMap.Cpus()[slot];
    TCpuSensorSample sample;
    sample.TimeNs = TimeNs(index);
    if (cpu.Clock >= 0)
        if (const std::optional<int64_t> kHz = Cell(index, ClockColumn + static_cast<size_t>(cpu.Clock)))
            sample.ClockMHz = static_cast<double>(*kHz) / 1000.0;
    // The hottest known sensor counts; failed ones are passed over, and the field stays empty only
    // if none gave a value.
    for (const int sensor : cpu.Temperatures)
        if (const std::optional<double> celsius = TemperatureC(index, static_cast<size_t>(sensor)))
            sample.TemperatureC = std::max(sample.TemperatureC.value_or(*celsius), *celsius);
    if (cpu.CoreThrottle >= 0)
        sample.CoreThrottleCount = Cell(index, FThrottleColumn + static_cast<size_t>(cpu.CoreThrottle));
    if (cpu.PackageThrottle >= 0)
        sample.PackageThrottleCount = Cell(index, FThrottleColumn + static_cast<size_t>(cpu.PackageThrottle));
    // A package's power is known only when the power of every one of its zones is.
    std::optional<double> watts = cpu.EnergyZones.empty() ? std::nullopt : std::optional<double>(0.0);
    for (const int zone : cpu.EnergyZones) {
        const std::optional<double> zoneWatts = ZoneWatts(index, static_cast<size_t>(zone));
        watts = watts && zoneWatts ? std::optional<double>(*watts + *zoneWatts) : std::nullopt;
    }
    sample.PackageWatts = watts;
    return sample;
}

// The samples and the snapshot are made from FMap, as the parameter has been moved from. The
// thread's callback uses the other members, so sampling must not begin before Start.
TSensorSampler::TSensorSampler(TSensorMap map, double samplesPerSecond, int64_t capacity, double slowSensorSeconds)
    : FMap(std::move(map)),
      FSamples(FMap, capacity),
      FSchedule(samplesPerSecond, slowSensorSeconds),
      FSnapshot(FMap.NewSnapshot()),
      FThread(PeriodOf(samplesPerSecond), [this] { return TakeSample(FSchedule.SetOf(FTaken++)); })
{
}

// Stops the thread before the members its callback uses are destroyed.
TSensorSampler::~TSensorSampler()
{
    Stop();
}

// The first sample is taken before Start returns and the last once Stop is called, so that
// even a run shorter than one period lies between two samples.
void TSensorSampler::Start()
{
    // Taken on the calling thread before the other one starts, so FTaken, FSnapshot and FSamples
    // need no lock.
    TakeSample(FSchedule.SetOf(FTaken++));
    FThread.Start();
}

void TSensorSampler::Stop()
{
    // The closing sample uses the same snapshot and rows as the thread, so it must come after the
    // thread has stopped. Reading all sensors gives a last power figure and, if the row is stored,
    // publishes any clock-only rows still waiting.
    if (FThread.Stop())
        TakeSample(TSensorSet::All);
}

bool TSensorSampler::TakeSample(TSensorSet set)
{
    // The time is taken before the sensors are read, so a row's time marks the start of its
    // reading.
    const int64_t nowNs = MonotonicNs();
    FMap.Read(FSnapshot, set);
    return FSamples.Append(nowNs, FSnapshot);
}

} // namespace vornex
