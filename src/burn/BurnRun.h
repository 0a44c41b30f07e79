#pragma once

#include <cstdint>
#include <memory>
#include <optional>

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

    const TWhetstone& BurnTest() const { return *FBurnTest; }
    // The workload of the last iteration and what that iteration computed; only after one.
    const TWorkload& Workload() const { return *FWorkload; }
    const TWorkloadRun& LastRun() const { return *FRun; }
    // Changes one part of what the last iteration computed (the workload's own choice without
    // one; a part past the last is the last), as a faulty processor would: how tests reach
    // the paths of a wrong result.
    void CorruptLastResult(std::optional<size_t> part = std::nullopt);

private:
    TStopWatch& FWatch;
    std::unique_ptr<TWhetstone> FBurnTest;
    const TWorkload* FWorkload = nullptr;
    std::unique_ptr<TWorkloadRun> FRun;
};

} // namespace vornex
