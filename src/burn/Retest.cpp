/*
 * Runs a wrong result's input again on chosen CPUs and works out from the failures how far the
 * fault reaches. ProbePlaces picks the CPUs, RunOnCpu does the counted runs on one of them, and
 * RetestScope hands the probes' counts to ScopeOf, which also serves callers with their own lists
 * of CPUs. Topology numbers below 0 count as unknown throughout, and such CPUs are never merged
 * with others.
 */
#include "burn/Retest.h"

#include <algorithm>
#include <array>
#include <set>

#include "burn/BurnRun.h"
#include "common/Exceptions.h"
#include "platform/PinnedThread.h"
#include "timing/TALMO_Common.h"

namespace vornex {

namespace {

// Both tables follow the order of their enums: a name is looked up by the enum's value, and a
// parsed name's index is cast back to the enum.
constexpr std::array<const char*, 4> RoleNames{"own", "sibling", "other_core", "other_package"};
constexpr std::array<const char*, 5> ScopeNames{"cpu", "core", "package", "packages", "all"};

bool Known(const TCpuTopology& place)
{
    return place.Core >= 0 && place.Package >= 0;
}

// A CPU whose core the system does not tell is a core of its own.
std::pair<int, int> CoreKey(const TCpuTopology& place)
{
    return Known(place) ? std::pair(place.Package, place.Core) : std::pair(-1 - place.Cpu, -1);
}

// Negative keys keep unknown packages apart from real ones and from each other: CPU 5 without a
// package gets -6, CPU 0 gets -1.
int PackageKey(const TCpuTopology& place)
{
    return place.Package >= 0 ? place.Package : -1 - place.Cpu;
}

template <size_t Count>
std::optional<size_t> IndexOf(const std::array<const char*, Count>& names, const std::string& name)
{
    for (size_t i = 0; i < Count; ++i)
        if (name == names[i])
            return i;
    return std::nullopt;
}

// Counts go straight into the caller's outcome, so those made before an exception are kept. For a
// seeded input the path and slice must be set before the first iteration.
void Burn(const TRetestInput& input, int cpu, int runs, uint64_t featureMask,
          const std::optional<TInjectedFault>& fault, const std::atomic<bool>& stop, TProbeOutcome& outcome)
{
    TStopWatch watch;
    TBurnRun burn(watch);
    burn.Begin();
    if (input.Slice) {
        burn.Use(*input.Workload, input.Variant, featureMask, input.BufferBytes);
        // Use may settle on another path than the one named, for instance when the mask takes a
        // feature away; runs on that path would say nothing about the one that failed.
        if (burn.LastRun().Variant() != input.Variant)
            throw Exception("no " + input.Variant + " code path on CPU " + std::to_string(cpu));
        burn.SetInput(*input.Slice);
    }
    // The flag is read between runs, so a run under way is finished and counted. It carries no
    // other data, hence the relaxed load.
    for (int k = 0; k < runs && !stop.load(std::memory_order_relaxed); ++k) {
        burn.RunIteration(*input.Workload, input.N);
        ++outcome.Runs;
        // Strikes counts runs from 1, and the corruption must come before the comparison for the
        // check to see it.
        if (fault && fault->Strikes(cpu, input.Iteration, static_cast<uint64_t>(k) + 1))
            burn.CorruptLastResult(fault->Part, fault->Bit);
        if (input.Answer->Matches(burn))
            continue;
        ++outcome.Reproduced;
        // Only the first mismatch is described, while `burn` still holds the result of that run.
        if (!outcome.First)
            outcome.First = input.Answer->Describe(burn);
    }
}

} // namespace

const char* ProbeRoleName(TProbeRole role)
{
    return RoleNames[static_cast<size_t>(role)];
}

std::optional<TProbeRole> ProbeRoleNamed(const std::string& name)
{
    const std::optional<size_t> index = IndexOf(RoleNames, name);
    return index ? std::optional(static_cast<TProbeRole>(*index)) : std::nullopt;
}

const char* ScopeName(TFaultScope scope)
{
    return ScopeNames[static_cast<size_t>(scope)];
}

std::optional<TFaultScope> ScopeNamed(const std::string& name)
{
    const std::optional<size_t> index = IndexOf(ScopeNames, name);
    return index ? std::optional(static_cast<TFaultScope>(*index)) : std::nullopt;
}

// For failing CPU 0 (package 0, core 0) and candidates 1 (package 0, core 1), 2 (package 0, core
// 0), 3 (package 0, core 1) and 4 (package 1, core 0), the order is 0, 2, 1, 4; CPU 3 is dropped
// because CPU 1 already stands for another core.
std::vector<std::pair<TCpuTopology, TProbeRole>> ProbePlaces(const TCpuTopology& failing,
                                                             const std::vector<TCpuTopology>& candidates)
{
    std::vector<std::pair<TCpuTopology, TProbeRole>> places{{failing, TProbeRole::Own}};
    std::optional<TCpuTopology> otherCore;
    std::optional<TCpuTopology> otherPackage;
    std::set<int> seen{failing.Cpu};
    for (const TCpuTopology& candidate : candidates) {
        // The insertion drops repeated candidates and the failing CPU itself. If the failing CPU's
        // own place is unknown, no candidate can be related to it and it is retested alone.
        if (!seen.insert(candidate.Cpu).second || !Known(candidate) || !Known(failing))
            continue;
        if (SameCore(candidate, failing))
            places.emplace_back(candidate, TProbeRole::Sibling);
        else if (candidate.Package == failing.Package && !otherCore)
            otherCore = candidate;
        else if (candidate.Package != failing.Package && !otherPackage)
            otherPackage = candidate;
    }
    // Added after the loop so that the siblings come first, wherever they stand among the
    // candidates.
    if (otherCore)
        places.emplace_back(*otherCore, TProbeRole::OtherCore);
    if (otherPackage)
        places.emplace_back(*otherPackage, TProbeRole::OtherPackage);
    return places;
}

// An exception becomes the outcome's Failure, so one CPU that cannot run the input does not end a
// retest of several. This relies on RunPinned passing exceptions from the pinned thread to the
// caller.
TProbeOutcome RunOnCpu(const TRetestInput& input, int cpu, int runs, uint64_t featureMask,
                       const std::optional<TInjectedFault>& fault, const std::atomic<bool>& stop)
{
    TProbeOutcome outcome;
    try {
        RunPinned(cpu, [&] { Burn(input, cpu, runs, featureMask, fault, stop, outcome); });
    } catch (const std::exception& error) {
        outcome.Failure = error.what();
    }
    return outcome;
}

std::optional<TFailureScope> ScopeOf(const std::vector<TCpuTopology>& tried, std::vector<TCpuTopology> failing,
                                     bool alike)
{
    // Sorting gives the promised order and puts equal CPUs side by side, as std::unique removes
    // only adjacent duplicates.
    std::sort(failing.begin(), failing.end(), [](const auto& a, const auto& b) { return a.Cpu < b.Cpu; });
    failing.erase(
        std::unique(failing.begin(), failing.end(), [](const auto& a, const auto& b) { return a.Cpu == b.Cpu; }),
        failing.end());
    if (failing.empty())
        return std::nullopt;
    std::set<int> failingCpus;
    std::set<std::pair<int, int>> failingCores;
    std::set<int> failingPackages;
    for (const TCpuTopology& place : failing) {
        failingCpus.insert(place.Cpu);
        failingCores.insert(CoreKey(place));
        failingPackages.insert(PackageKey(place));
    }
    std::set<std::pair<int, int>> triedCores;
    bool everyTriedFailed = true;
    for (const TCpuTopology& place : tried) {
        triedCores.insert(CoreKey(place));
        everyTriedFailed = everyTriedFailed && failingCpus.contains(place.Cpu);
    }
    TFaultScope scope = TFaultScope::Packages;
    // The order of the tests matters. If CPUs of two cores in one package were tried and both
    // failed alike, the scope is Every; with `alike` false the same CPUs give Package. Two threads
    // of a single core, both failing, give Core, since only one core was tried. Packages is what
    // remains when no narrower scope fits.
    if (alike && everyTriedFailed && triedCores.size() > 1)
        scope = TFaultScope::Every;
    else if (failing.size() == 1)
        scope = TFaultScope::Cpu;
    else if (failingCores.size() == 1)
        scope = TFaultScope::Core;
    else if (failingPackages.size() == 1)
        scope = TFaultScope::Package;
    return TFailureScope{scope, std::move(failing)};
}

// The failing CPU counts as failed even if its own retest does not reproduce the fault, and its
// second entry from that probe does no harm, as ScopeOf removes duplicates.
std::optional<TFailureScope> RetestScope(const TCpuTopology& failing, const TRetest& retest)
{
    std::vector<TCpuTopology> tried{failing};
    std::vector<TCpuTopology> failed{failing};
    for (const TRetestProbe& probe : retest) {
        // A CPU that made no run is evidence neither way; listed as tried, it would wrongly rule
        // out Every.
        if (probe.Runs == 0)
            continue;
        tried.push_back(probe.Place);
        if (probe.Reproduced > 0)
            failed.push_back(probe.Place);
    }
    return ScopeOf(tried, std::move(failed));
}

} // namespace vornex
