#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vornex {

// Makes a chosen iteration of a chosen CPU compute a wrong result, as a faulty processor
// would: the seam through which tests reach every path of a failure. Iteration 0 is the
// reference pass (of a seeded workload: every reference pass on that CPU). The part of the
// result is the workload's own choice unless given; a bit of it is flipped where given.
struct TInjectedFault {
    int Cpu;
    int64_t Iteration;
    std::optional<size_t> Part = std::nullopt;
    std::optional<int> Bit = std::nullopt;
};

// VORNEX_INJECT_FAULT=CPU:ITERATION[:PART[:BIT]], so that a failing machine's path can be tried
// on a sound one from either front end; nothing when the variable is unset or empty. Raises
// Exception naming the value when it is anything else.
std::optional<TInjectedFault> InjectedFaultFromEnvironment();

} // namespace vornex
