#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "burn/Workloads.h"
#include "timedtest/Whetstone.h"
#include "timing/TALMO_Common.h"

namespace vornex {

// The timed part of one burn, shared by the window and the command-line tool: the run's
// Whetstone test and the workload call between Start and Stop.
class TBurnRun {
public:
    // Creates the run's test, which also masks the thread's floating-point exceptions.
    explicit TBurnRun(TStopWatch& watch);

    // Selects the performance counter; raises EHiResNotAvailable without one.
    void Begin();
    // Times one run of the workload of size n; returns the time.
    long double RunIteration(TWorkload workload, int32_t n);

    const TWhetstone& BurnTest() const { return *FBurnTest; }
    // What the last iteration of each workload computed.
    int32_t FibonacciResult() const { return FFibonacci; }
    const std::string& PiDigits() const { return FPiDigits; }
    // Changes what the last iteration computed, as a faulty processor would: how tests reach
    // the paths of a wrong result.
    void CorruptLastResult(TWorkload workload);

private:
    void RunWorkload(TWorkload workload, int32_t n);

    TStopWatch& FWatch;
    std::unique_ptr<TWhetstone> FBurnTest;
    int32_t FFibonacci = 0;
    std::string FPiDigits;
};

} // namespace vornex
