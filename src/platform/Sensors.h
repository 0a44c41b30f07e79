#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/SupportedOs.h"

namespace vornex {

// Why a sensor has no value. Nothing stands in for a missing value: a sensor never reads as 0.
enum class TSensorStatus : uint8_t { Ok, Absent, PermissionDenied, Unreadable };

// "ok", "absent", "unavailable: permission" or "unavailable: read error".
const char* SensorStatusText(TSensorStatus status);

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
    int CoreThrottle = -1; // -1 without a counter
    int PackageThrottle = -1;
    // The CPU's temperature is the hottest of these.
    std::vector<int> Temperatures;
    // Its package's zones, whose powers add up.
    std::vector<int> EnergyZones;
};

// Every sensor of a map read once. Frequencies follow TSensorMap::Cpus.
struct TSensorSnapshot {
    std::vector<TReading> Frequencies; // kHz
    std::vector<TReading> Temperatures; // millidegrees Celsius
    std::vector<TReading> ThrottleCounts; // events since boot
    std::vector<TReading> Energies; // microjoules
};

// The sensor files of one machine, found once and kept open, so that a sample only reads.
// Temperatures come from hwmon, else from thermal zones. Throttle counters shared by the CPUs
// of one core or package are read once.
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
    size_t ThrottleCounterCount() const { return FThrottleFiles.size(); }
    std::optional<size_t> SlotOf(int cpu) const;

    // A snapshot of this map's shape, for Read to fill again and again.
    TSensorSnapshot NewSnapshot() const;
    // Reads every sensor once into a snapshot from NewSnapshot, without allocating.
    void Read(TSensorSnapshot& snapshot) const;
    // One line on what the snapshot could read; "no sensors readable on this machine" when nothing.
    std::string Summary(const TSensorSnapshot& snapshot) const;

private:
    struct TFile {
        int Fd = -1;
        TSensorStatus Status = TSensorStatus::Absent; // why Fd is -1
    };

    TSensorMap() = default;
    static void ReadAll(const std::vector<TFile>& files, std::vector<TReading>& readings);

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
