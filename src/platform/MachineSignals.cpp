/*
 * Translates signals and source statuses to their names and back, through two tables indexed by
 * enum value. A name must match exactly, case included, or the lookup gives nullopt.
 */
#include "platform/MachineSignals.h"

#include <array>

namespace vornex {

namespace {

// Keep TMachineSignal's order, as the position is the value. A missing entry would be a null
// pointer, which SignalNamed's comparison cannot take.
constexpr std::array<const char*, MachineSignalCount> SignalNames{"MCE", "MCP",     "TRM",    "THR",
                                                                  "DFR", "EDAC CE", "EDAC UE"};
constexpr std::array<const char*, 3> StatusNames{"read", "absent", "unreadable"};

} // namespace

const char* SignalName(TMachineSignal signal)
{
    return SignalNames[static_cast<size_t>(signal)];
}

std::optional<TMachineSignal> SignalNamed(std::string_view name)
{
    // "THR" matches at index 3, which is Threshold.
    for (size_t i = 0; i < SignalNames.size(); ++i)
        if (name == SignalNames[i])
            return static_cast<TMachineSignal>(i);
    return std::nullopt;
}

bool CountsPerController(TMachineSignal signal)
{
    return signal == TMachineSignal::MemoryCorrected || signal == TMachineSignal::MemoryUncorrected;
}

const char* SourceStatusName(TSourceStatus status)
{
    return StatusNames[static_cast<size_t>(status)];
}

std::optional<TSourceStatus> SourceStatusNamed(std::string_view name)
{
    for (size_t i = 0; i < StatusNames.size(); ++i)
        if (name == StatusNames[i])
            return static_cast<TSourceStatus>(i);
    return std::nullopt;
}

} // namespace vornex
