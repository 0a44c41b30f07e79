#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

// Counters the processors and the memory controllers keep of their own faults and events.
enum class TMachineSignal : uint8_t {
    MachineCheck, // MCE: machine check exceptions, raised for errors the hardware could not correct
    MachineCheckPoll, // MCP: the kernel's periodic look at the machine check banks
    ThermalEvent, // TRM: thermal event interrupts
    Threshold, // THR: corrected errors past their threshold
    Deferred, // DFR: errors the processor deferred (AMD)
    MemoryCorrected, // an EDAC memory controller's ce_count
    MemoryUncorrected, // an EDAC memory controller's ue_count
};
inline constexpr size_t MachineSignalCount = 7;

// "MCE", "MCP", "TRM", "THR", "DFR", "EDAC CE", "EDAC UE".
const char* SignalName(TMachineSignal signal);
std::optional<TMachineSignal> SignalNamed(std::string_view name);
// Counted per memory controller rather than per CPU.
bool CountsPerController(TMachineSignal signal);

enum class TSourceStatus : uint8_t { Read, Absent, Unreadable };

const char* SourceStatusName(TSourceStatus status);
std::optional<TSourceStatus> SourceStatusNamed(std::string_view name);

// Whether one signal could be read, and the system's reason when it could not.
struct TSignalSource {
    TMachineSignal Signal = TMachineSignal::MachineCheck;
    TSourceStatus Status = TSourceStatus::Absent;
    std::string Reason{};
};

// One CPU's (or memory controller's) count of one signal since boot.
struct TSignalCount {
    TMachineSignal Signal = TMachineSignal::MachineCheck;
    int Unit = 0;
    int64_t Value = 0;
};

struct TMachineCounters {
    // One per signal, in TMachineSignal's order.
    std::vector<TSignalSource> Sources;
    // Only what was read: an absent or unreadable counter has no count at all.
    std::vector<TSignalCount> Counts;
};

// Reads the rows MCE, MCP, TRM, THR and DFR of <procRoot>/interrupts (columns mapped to CPUs by
// its header, which leaves out offline CPUs) and ce_count and ue_count of every memory controller
// <sysfsRoot>/devices/system/edac/mc/mcN. Never call it inside a timed interval.
TMachineCounters ReadMachineCounters(const std::string& procRoot, const std::string& sysfsRoot);

} // namespace vornex
