#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/Whetstone.h"
#include "timing/TALMO_Common.h"

enum class TWorkload : uint8_t { Whetstone, Fibonacci, Pi };

// The timed part of one burn, shared by the window and the command-line tool: the run's
// Whetstone test, the workload call between Start and Stop, and the extended-precision total.
class TBurnRun {
public:
    // Creates the run's test, which also masks the thread's floating-point exceptions.
    explicit TBurnRun(TStopWatch& watch);

    // Selects the performance counter; raises EHiResNotAvailable without one.
    void Begin();
    // Times one run of the workload of size n and adds it to the total; returns the time.
    long double RunIteration(TWorkload workload, int32_t n);

    long double Total() const { return FTotal; }
    const TWhetstone& BurnTest() const { return *FBurnTest; }

private:
    void RunWorkload(TWorkload workload, int32_t n);

    TStopWatch& FWatch;
    std::unique_ptr<TWhetstone> FBurnTest;
    long double FTotal = 0.0L;
    std::string FPiDigits;
};
