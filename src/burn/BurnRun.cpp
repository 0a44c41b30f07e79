#include "burn/BurnRun.h"

#include <algorithm>

namespace vornex {

TBurnRun::TBurnRun(TStopWatch& watch) : FWatch(watch), FBurnTest(TTest::Create<TWhetstone>()) {}

void TBurnRun::Begin()
{
    FWatch.SetMode(smPerformanceCounter);
}

long double TBurnRun::RunIteration(const TWorkload& workload, int32_t n)
{
    if (&workload != FWorkload) {
        FRun = workload.StartRun({FWatch, *FBurnTest});
        FWorkload = &workload;
    }
    FRun->Prepare(n);
    FWatch.Start();
    FRun->Iterate(n);
    FWatch.Stop();
    return FWatch.ElapsedSeconds();
}

void TBurnRun::CorruptLastResult(std::optional<size_t> part)
{
    const size_t parts = FRun->Parts();
    if (parts > 0)
        FRun->Corrupt(std::min(part.value_or(FRun->FaultPart()), parts - 1));
}

} // namespace vornex
