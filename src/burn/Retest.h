#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "burn/Fault.h"
#include "burn/Verification.h"
#include "platform/Cpus.h"

namespace vornex {

// Runs of a wrong result's input after it, on each CPU a retest takes: enough to tell a fault
// that comes back from one that does not, and a rate in percent at the most.
inline constexpr int DefaultRetests = 10;
inline constexpr int MaxRetests = 128;

// What a CPU stands for in a retest: the one that failed, a thread of its physical core, another
// core of its package, another package.
enum class TProbeRole : uint8_t { Own, Sibling, OtherCore, OtherPackage };

// "own", "sibling", "other_core", "other_package"; nothing for a name that is none of them.
const char* ProbeRoleName(TProbeRole role);
std::optional<TProbeRole> ProbeRoleNamed(const std::string& name);

// The runs of the input on one CPU and how many of them gave the wrong result again.
struct TRetestProbe {
    TCpuTopology Place{};
    TProbeRole Role = TProbeRole::Own;
    // Fewer than asked when the run was stopped meanwhile.
    int Runs = 0;
    int Reproduced = 0;
    // Why the input could not run there ("no avx512 on CPU 5"); the counts are then 0.
    std::string Failure{};
};

using TRetest = std::vector<TRetestProbe>;

// The CPUs a retest of a wrong result on `failing` takes, in order: the CPU itself, the other
// threads of its core, one CPU of another core of its package and one of another package, chosen
// from `candidates` in their order. CPUs whose core or package the system does not tell are
// nobody's sibling.
std::vector<std::pair<TCpuTopology, TProbeRole>> ProbePlaces(const TCpuTopology& failing,
                                                             const std::vector<TCpuTopology>& candidates);

// What a retest runs: one input of one workload on one code path, against the answer the
// failing iteration was checked against.
struct TRetestInput {
    const TWorkload* Workload = nullptr;
    int32_t N = 0;
    // Of a seeded workload; empty for the others.
    std::string Variant;
    std::optional<TSliceInput> Slice;
    uint64_t BufferBytes = 0;
    std::shared_ptr<const TExpectedAnswer> Answer;
    // The iteration that failed, which a fault that strikes at random draws its runs from.
    int64_t Iteration = 0;
};

// The runs on one CPU and the first wrong result among them.
struct TProbeOutcome {
    int Runs = 0;
    int Reproduced = 0;
    std::optional<TMismatch> First;
    std::string Failure;
};

// Runs `input` `runs` times on a thread pinned to `cpu` (the calling thread waits), with the
// features `featureMask` leaves, through `fault` as the burn's iterations go through it; stops
// early once `stop` is set.
TProbeOutcome RunOnCpu(const TRetestInput& input, int cpu, int runs, uint64_t featureMask,
                       const std::optional<TInjectedFault>& fault, const std::atomic<bool>& stop);

// How far a fault reaches: one logical CPU, one physical core (its threads fail too), one
// package, several packages, or every CPU tested, which points at software or configuration
// rather than a defective core.
enum class TFaultScope : uint8_t { Cpu, Core, Package, Packages, Every };

// "cpu", "core", "package", "packages", "all".
const char* ScopeName(TFaultScope scope);
std::optional<TFaultScope> ScopeNamed(const std::string& name);

struct TFailureScope {
    TFaultScope Scope = TFaultScope::Cpu;
    // The CPUs that failed, in the order of their numbers.
    std::vector<TCpuTopology> Failing;
};

// The scope of the CPUs that failed (in the run or in a retest) among those a run or a retest
// tried; nothing when none failed. "Every" needs more than one core (a single core's threads all
// failing is that core) and CPUs that failed alike: CPUs that disagree with each other are never
// a fault of software.
std::optional<TFailureScope> ScopeOf(const std::vector<TCpuTopology>& tried, std::vector<TCpuTopology> failing,
                                     bool alike = true);

// The scope that one wrong result's retest shows: the CPU that failed and every CPU its input
// failed on again, among the CPUs the retest tried.
std::optional<TFailureScope> RetestScope(const TCpuTopology& failing, const TRetest& retest);

} // namespace vornex
