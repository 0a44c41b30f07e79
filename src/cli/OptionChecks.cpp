/*
 * Tests options against the chosen workload once they are read, and raises EUsage where they do
 * not fit. CheckN and CheckVariant only pass or raise, while BufferBytesOf also returns the size
 * it worked out. Burn.Workload must be set before the first two are called, as they read through
 * it without a null test.
 */
#include "cli/OptionChecks.h"

#include <algorithm>
#include <span>

#include "burn/BufferSize.h"

namespace vornex {

// Every run checks its n. (The window's own run takes any n and fails as it fails.)
void CheckN(const TBurnSettings& burn)
{
    const TWorkload& workload = *burn.Workload;
    if (!NInRange(workload, burn.N))
        throw EUsage("--n " + std::to_string(burn.N) + " is out of range for " + workload.Name + ": "
                     + NRangeText(workload));
}

void CheckVariant(const TCliOptions& options)
{
    const std::string& variant = options.Engine.Settings.Variant;
    const std::span<const char* const> variants = options.Burn.Workload->Variants;
    // An empty variant means no code path was asked for, so it passes.
    if (variant.empty() || std::find(variants.begin(), variants.end(), variant) != variants.end())
        return;
    if (variants.empty())
        throw EUsage(std::string("--isa: ") + options.Burn.Workload->Name + " has one code path only");
    std::string names;
    for (const char* name : variants)
        names += (names.empty() ? "" : ", ") + std::string(name);
    throw EUsage("--isa " + variant + " is not a code path of " + options.Burn.Workload->Name + ": " + names);
}

uint64_t BufferBytesOf(const TWorkload& workload, const std::string& size, const std::vector<int>& cpus,
                       const std::string& sysfsRoot)
{
    try {
        return BufferBytesFor(workload, size, cpus, sysfsRoot);
    } catch (const EMemoryShort&) {
        // Caught ahead of the general handler, so a memory shortage keeps its own type and is not
        // reported as a --size mistake.
        throw;
    } catch (const Exception& e) {
        throw EUsage("--size: " + e.Message());
    }
}

} // namespace vornex
