#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vornex {

// Makes a chosen iteration of a chosen CPU compute a wrong result, as a faulty processor
// would: the seam through which tests reach every path of a failure. Iteration 0 makes every
// run on that CPU wrong, the same way each time, as a core that is always wrong: its iterations,
// its reference passes, retests and replays. The part of the result is the workload's own choice
// unless given; a bit of it is flipped where given.
struct TInjectedFault {
    int Cpu;
    int64_t Iteration;
    std::optional<size_t> Part = std::nullopt;
    std::optional<int> Bit = std::nullopt;
    // Above 0, the fault strikes each iteration and each retest run of its CPUs at random with
    // this probability instead of one iteration, as a marginal core does; reference passes are
    // spared. The same draw always gives the same outcome, so a test's counts repeat.
    double Probability = 0.0;
    // CPUs that fail the same way besides Cpu: both threads of a core, or every CPU.
    std::vector<int> AlsoCpus = {};

    bool Covers(int cpu) const;
    // Whether it changes the result of `iteration` on `cpu` (0 for a reference pass); `draw`
    // tells apart the runs a retest makes of one iteration (0 for the iteration itself).
    bool Strikes(int cpu, int64_t iteration, uint64_t draw = 0) const;
};

// VORNEX_INJECT_FAULT=CPU[,CPU...]:ITERATION|pPROBABILITY[:PART[:BIT]], so that a failing
// machine's path can be tried on a sound one from either front end; nothing when the variable is
// unset or empty. Raises Exception naming the value when it is anything else.
std::optional<TInjectedFault> InjectedFaultFromEnvironment();
// The same, refused as well when it names none of `usable`, the CPUs this process may use: such a
// fault would never strike.
std::optional<TInjectedFault> InjectedFaultFromEnvironment(const std::vector<int>& usable);

} // namespace vornex
