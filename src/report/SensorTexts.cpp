/*
 * Words what the sensors of a machine can read, as one line. Each kind becomes a TKindText that
 * tells either what was found or why nothing was readable. A result that carries no availability
 * gives its stored line instead.
 */
#include "report/SensorTexts.h"

#include <vector>

namespace vornex {

namespace {

std::string Counted(size_t count, const std::string& noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string list;
    for (const std::string& item : items)
        list += (list.empty() ? "" : ", ") + item;
    return list;
}

// Count refers into the caller's TSensorAvailability, which must outlive the object. Found is
// built in any case but shown only when something was readable.
struct TKindText {
    std::string Name;
    const TSensorCount& Count;
    std::string Found;

    // Looks at the reason only when nothing was readable: one readable sensor is enough to drop
    // the root hint.
    bool OnlyRoot() const { return Count.Readable == 0 && Count.WhyNoneReadable() == TSensorStatus::PermissionDenied; }
    std::string Text() const
    {
        if (Count.Readable > 0)
            return Name + " " + Found;
        return Name + " " + SensorStatusText(Count.WhyNoneReadable()) + (OnlyRoot() ? " (run as root)" : "");
    }
};

} // namespace

const char* SensorStatusText(TSensorStatus status)
{
    switch (status) {
    case TSensorStatus::Ok: return "ok";
    case TSensorStatus::Absent: return "absent";
    case TSensorStatus::PermissionDenied: return "unavailable: permission";
    default: return "unavailable: read error";
    }
}

std::string SensorAvailabilityText(const TSensorAvailability& found)
{
    const std::string ofCpus = " of " + Counted(found.Cpus, "CPU");
    // With 6 of 8 clocks readable the first entry reads "clock on 6 of 8 CPUs".
    const TKindText kinds[] = {
        {"clock", found.Clocks, "on " + std::to_string(found.Clocks.Readable) + ofCpus},
        {"temperature", found.Temperatures,
         "from " + Counted(found.Temperatures.Readable, "sensor") + " (" + Joined(found.TemperatureChips) + ")"},
        {"throttle counters", found.ThrottleCounters, "on " + std::to_string(found.ThrottleCounters.Readable) + ofCpus},
        {"package power", found.PackageEnergy, "from " + Counted(found.PackageEnergy.Readable, "zone")},
    };
    std::vector<std::string> all;
    std::vector<std::string> onlyRoot;
    for (const TKindText& kind : kinds) {
        all.push_back(kind.Text());
        if (kind.OnlyRoot())
            onlyRoot.push_back(kind.Text());
    }
    // When sampling is worthwhile each kind is told, the unreadable ones with their reason;
    // otherwise just those that root could read.
    if (found.WorthSampling())
        return "sensors: " + Joined(all);
    return "no sensors readable on this machine" + (onlyRoot.empty() ? "" : ": " + Joined(onlyRoot));
}

std::string SensorLineOf(const TEngineResult& result)
{
    return result.SensorsFound ? SensorAvailabilityText(*result.SensorsFound) : result.SensorLine;
}

} // namespace vornex
