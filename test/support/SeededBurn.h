#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "burn/BurnRun.h"
#include "burn/Workload.h"
#include "burn/workloads/WordsRun.h"

namespace vornex {

// A seeded kernel set up as a burn sets it up: on the code path asked for, among the features the
// mask leaves, over a buffer of the bytes given.
struct TSeededBurn {
    explicit TSeededBurn(const TWorkload& workload, std::string_view variant = {}, uint64_t featureMask = ~uint64_t{0},
                         uint64_t bufferBytes = 0)
        : Workload(workload)
    {
        Burn.Begin();
        Burn.Use(workload, variant, featureMask, bufferBytes);
    }

    // The output words of an iteration of size n on a slice's input.
    std::vector<uint64_t> Output(const TSliceInput& input, int32_t n)
    {
        Burn.SetInput(input);
        return Again(n);
    }
    // Another iteration on the same input.
    std::vector<uint64_t> Again(int32_t n)
    {
        Burn.RunIteration(Workload, n);
        return RunOf<TWordsRun>(Burn.LastRun()).Answer().Words;
    }

    const TWorkload& Workload;
    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

} // namespace vornex
