#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "burn/Verification.h"

namespace vornex {

// The check of a result (the digest over its whole output) as a share of an iteration: the mean
// of a few timed iterations, then the check of the last one's result as often as the benchmark
// asks. `burn` has Iterate(), which times one iteration, and Burn, its TBurnRun.
template <class TBurn>
void MeasureCheckShare(benchmark::State& state, TBurn& burn, int timedIterations)
{
    long double iterationSeconds = 0;
    for (int i = 0; i < timedIterations; ++i)
        iterationSeconds += burn.Iterate() / timedIterations;
    const TExpectedAnswer expected = TExpectedAnswer::OfLastIteration(burn.Burn);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(expected.Matches(burn.Burn));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const double checkSeconds = spent.count() / static_cast<double>(state.iterations());
    state.counters["percent_of_iteration"] = 100 * checkSeconds / static_cast<double>(iterationSeconds);
}

} // namespace vornex
