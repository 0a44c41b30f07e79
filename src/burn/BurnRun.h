#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "burn/Workload.h"
#include "timedtest/Whetstone.h"
#include "timing/TALMO_Common.h"

namespace vornex {

// The timed part of one burn, shared by the window and the command-line tool: the run's
// Whetstone test and the workload's iteration between Start and Stop. The workload may change
// from one iteration to the next.
class TBurnRun {
public:
    // Creates the run's test, which also masks the thread's floating-point exceptions.
    explicit TBurnRun(TStopWatch& watch);

    // Selects the performance counter; raises EHiResNotAvailable without one.
    void Begin();
    // Times one iteration of the workload of size n; returns the time. What it sets up for a
    // workload it did not run last happens before the timed interval.
    long double RunIteration(const TWorkload& workload, int32_t n);
    // Sets up the workload without running it, on the code path asked for (empty: the best the
    // CPU has, among the features `featureMask` leaves), so that its path is known; a kernel over
    // a buffer takes one of `bufferBytes`.
    void Use(const TWorkload& workload, std::string_view variant = {}, uint64_t featureMask = ~uint64_t{0},
             uint64_t bufferBytes = 0);
    // A seeded workload's input for the iterations from now on; Use comes first.
    void SetInput(const TSliceInput& input) { FRun->SetInput(input); }

    const TWhetstone& BurnTest() const { return *FBurnTest; }
    // The workload of the last iteration and what that iteration computed; only after one.
    const TWorkload& Workload() const { return *FWorkload; }
    const TWorkloadRun& LastRun() const { return *FRun; }
    // Changes one part of what the last iteration computed (the workload's own choice without
    // one; a part past the last is the last), or flips one bit of it, as a faulty processor
    // would: how tests reach the paths of a wrong result.
    void CorruptLastResult(std::optional<size_t> part = std::nullopt, std::optional<int> bit = std::nullopt);

private:
    TStopWatch& FWatch;
    std::unique_ptr<TWhetstone> FBurnTest;
    const TWorkload* FWorkload = nullptr;
    std::unique_ptr<TWorkloadRun> FRun;
};

} // namespace vornex
