#include "burn/BurnRun.h"

#include "timing/CalculatePi.h"

namespace vornex {

TBurnRun::TBurnRun(TStopWatch& watch) : FWatch(watch), FBurnTest(TTest::Create<TWhetstone>()) {}

void TBurnRun::Begin()
{
    FWatch.SetMode(smPerformanceCounter);
}

long double TBurnRun::RunIteration(TWorkload workload, int32_t n)
{
    FWatch.Start();
    RunWorkload(workload, n);
    FWatch.Stop();
    return FWatch.ElapsedSeconds();
}

// A Whetstone run restarts the stopwatch after its own BeforeRun, so its time runs from
// just before the benchmark body to the return from Run.
void TBurnRun::RunWorkload(TWorkload workload, int32_t n)
{
    switch (workload) {
    case TWorkload::Whetstone:
        FBurnTest->ShowStatus = false;
        FBurnTest->StopWatch = &FWatch;
        FBurnTest->Runs = n;
        FBurnTest->Run();
        break;
    case TWorkload::Fibonacci: FFibonacci = Fibonacci(n); break;
    case TWorkload::Pi: {
        std::string digits;
        CalculatePi(n, digits);
        FPiDigits = std::move(digits);
        break;
    }
    }
}

void TBurnRun::CorruptLastResult(TWorkload workload)
{
    switch (workload) {
    case TWorkload::Whetstone: FBurnTest->ModuleDigests[7] ^= 1; break;
    case TWorkload::Fibonacci: FFibonacci ^= 1; break;
    case TWorkload::Pi:
        if (!FPiDigits.empty())
            FPiDigits.back() ^= 1;
        break;
    }
}

} // namespace vornex
