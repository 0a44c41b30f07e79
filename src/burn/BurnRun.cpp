/*
 * Times workload iterations on one stopwatch, keeping the current workload's run between calls so
 * that RunIteration sets up only when the workload changes.
 */
#include "burn/BurnRun.h"

#include <algorithm>

namespace vornex {

TBurnRun::TBurnRun(TStopWatch& watch) : FWatch(watch), FBurnTest(TTest::Create<TWhetstone>()) {}

void TBurnRun::Begin()
{
    FWatch.SetMode(smPerformanceCounter);
}

void TBurnRun::Use(const TWorkload& workload, std::string_view variant, uint64_t featureMask, uint64_t bufferBytes)
{
    FRun = workload.StartRun({FWatch, *FBurnTest, variant, featureMask, bufferBytes});
    FWorkload = &workload;
}

long double TBurnRun::RunIteration(const TWorkload& workload, int32_t n)
{
    // Compared by address; a switch here takes Use's defaults, so a chosen variant or buffer size
    // needs Use first.
    if (&workload != FWorkload)
        Use(workload);
    FRun->Prepare(n);
    FWatch.Start();
    FRun->Iterate(n);
    FWatch.Stop();
    return FWatch.ElapsedSeconds();
}

void TBurnRun::CorruptLastResult(std::optional<size_t> part, std::optional<int> bit)
{
    const size_t parts = FRun->Parts();
    if (parts == 0)
        return;
    // With 4 parts, a request for part 9 changes part 3.
    const size_t chosen = std::min(part.value_or(FRun->FaultPart()), parts - 1);
    if (bit)
        FRun->FlipBit(chosen, *bit);
    else
        FRun->Corrupt(chosen);
}

} // namespace vornex
