#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/SupportedOs.h"

namespace vornex {

// Why a sensor has no value. Nothing stands in for a missing value: a sensor never reads as 0.
enum class TSensorStatus : uint8_t { Ok, Absent, PermissionDenied, Unreadable };

// What a sensor can tell at all, in its file's unit. A value beyond it comes from a broken sensor
// or driver (-300 °C, a negative clock) and reads as unreadable, never as a figure.
struct TPhysicalRange {
    int64_t Lowest;
    int64_t Highest;
};
// kHz: from 1 MHz to 10 GHz, beyond any processor's clock.
inline constexpr TPhysicalRange ClockRange{1'000, 10'000'000};
// Millidegrees Celsius: from the coldest that parts are specified for to past the hottest that
// silicon survives.
inline constexpr TPhysicalRange TemperatureRange{-55'000, 200'000};
// Events and microjoules since boot.
inline constexpr TPhysicalRange CountRange{0, INT64_MAX};

// A sensor file's integer in the file's own unit; Value means something only when Ok.
struct TReading {
    int64_t Value = 0;
    TSensorStatus Status = TSensorStatus::Absent;

    bool Ok() const { return Status == TSensorStatus::Ok; }
};

enum class TTemperatureScope : uint8_t {
    Core, // one core of one package: coretemp's "Core N"
    Package, // coretemp's "Package id N"
    Processor, // the processor as a whole: k10temp's Tctl and Tccd, a "cpu-thermal" zone
    Other, // a disk, a board, a graphics chip
};

struct TTemperatureSensor {
    // The hwmon chip's name, or the thermal zone's type.
    std::string Chip;
    // "coretemp Core 0", "nvme temp1", "cpu-thermal thermal_zone1": unique, as two zones may share a type.
    std::string Name;
    TTemperatureScope Scope = TTemperatureScope::Other;
    int Package = -1;
    int Core = -1;
};

// A RAPL package zone (intel-rapl:N).
struct TEnergyZone {
    std::string Name; // "package-0"
    int Package = -1;
    // The counter goes back to 0 after this value.
    std::optional<int64_t> MaxRangeUj;
};

// One logical CPU and the sensors that speak for it: indexes into a snapshot's vectors.
struct TCpuSensors {
    int Cpu = 0;
    int Core = -1;
    int Package = -1;
    int Clock = -1; // -1 without one; the CPUs of one cpufreq policy share theirs
    int CoreThrottle = -1; // -1 without a counter
    int PackageThrottle = -1;
    // The CPU's temperature is the hottest of these.
    std::vector<int> Temperatures;
    // Its package's zones, whose powers add up.
    std::vector<int> EnergyZones;
};

// Clocks change from one moment to the next. Temperatures (coretemp refreshes its own once a
// second), throttle counters and energy counters change slowly, so a sample may leave them out.
enum class TSensorSet : uint8_t { Clocks, All };

// The sensors of a map read once: the clocks, and the others when Set is All; otherwise their
// readings are an earlier sample's and say nothing of this one.
struct TSensorSnapshot {
    TSensorSet Set = TSensorSet::All;
    std::vector<TReading> Frequencies; // kHz, one a clock
    std::vector<TReading> Temperatures; // millidegrees Celsius
    std::vector<TReading> ThrottleCounts; // events since boot
    std::vector<TReading> Energies; // microjoules
};

// How many sensors of one kind a map holds and why those that gave no value gave none.
struct TSensorCount {
    size_t Readable = 0;
    size_t Absent = 0;
    size_t PermissionDenied = 0;
    size_t ReadError = 0;

    bool operator==(const TSensorCount&) const = default;

    // The reason that speaks for the kind when none could be read: permission before read
    // errors before absence, as the first is the user's to change.
    TSensorStatus WhyNoneReadable() const
    {
        if (PermissionDenied > 0)
            return TSensorStatus::PermissionDenied;
        return ReadError > 0 ? TSensorStatus::Unreadable : TSensorStatus::Absent;
    }
};

// What a machine's sensors could read. Clocks and throttle counters are counted per CPU (a CPU's
// counters are readable when its core's or its package's is), temperatures per sensor, package
// energy per RAPL zone.
struct TSensorAvailability {
    size_t Cpus = 0;
    TSensorCount Clocks;
    TSensorCount Temperatures;
    // The chips of the readable temperature sensors, each once, in the map's order.
    std::vector<std::string> TemperatureChips;
    TSensorCount ThrottleCounters;
    TSensorCount PackageEnergy;

    // Whether a sampler has anything to read. Package energy alone counts: the power of each
    // iteration goes into the log and the JSON report.
    bool WorthSampling() const
    {
        return Clocks.Readable + Temperatures.Readable + ThrottleCounters.Readable + PackageEnergy.Readable > 0;
    }
};

// The sensor files of one machine, found once and kept open, so that a sample only reads.
// Temperatures come from hwmon, else from thermal zones. Throttle counters shared by the CPUs
// of one core or package are read once, and so is the clock of a cpufreq policy that several
// CPUs share (their cpufreq directories are the one policy's).
class TSensorMap {
public:
    static TSensorMap Discover(const std::string& sysfsRoot = "/sys");

    TSensorMap(TSensorMap&& other) noexcept = default;
    TSensorMap& operator=(TSensorMap&&) = delete;
    TSensorMap(const TSensorMap&) = delete;
    TSensorMap& operator=(const TSensorMap&) = delete;
    ~TSensorMap();

    // In ascending CPU order.
    const std::vector<TCpuSensors>& Cpus() const { return FCpus; }
    const std::vector<TTemperatureSensor>& TemperatureSensors() const { return FTemperatures; }
    const std::vector<TEnergyZone>& EnergyZones() const { return FZones; }
    size_t ClockCount() const { return FFrequencyFiles.size(); }
    size_t ThrottleCounterCount() const { return FThrottleFiles.size(); }
    std::optional<size_t> SlotOf(int cpu) const;

    // A snapshot of this map's shape, for Read to fill again and again.
    TSensorSnapshot NewSnapshot() const;
    // Reads the sensors of `set` once into a snapshot from NewSnapshot, without allocating.
    void Read(TSensorSnapshot& snapshot, TSensorSet set = TSensorSet::All) const;
    // What a snapshot of every sensor could read.
    TSensorAvailability Availability(const TSensorSnapshot& snapshot) const;

private:
    struct TFile {
        int Fd = -1;
        TSensorStatus Status = TSensorStatus::Absent; // why Fd is -1
    };

    TSensorMap() = default;
    static void ReadAll(const std::vector<TFile>& files, std::vector<TReading>& readings, TPhysicalRange range);

    std::vector<TCpuSensors> FCpus;
    std::vector<TTemperatureSensor> FTemperatures;
    std::vector<TEnergyZone> FZones;
    std::vector<TFile> FFrequencyFiles;
    std::vector<TFile> FTemperatureFiles;
    std::vector<TFile> FThrottleFiles;
    std::vector<TFile> FEnergyFiles;

    friend class TSensorDiscovery;
};

} // namespace vornex
