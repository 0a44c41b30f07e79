#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "burn/AxisTracker.h"
#include "burn/BurnRun.h"
#include "burn/RunStatistics.h"
#include "burn/Workloads.h"

namespace vornex {

// A step of the left axis as the window's real-time run takes it: the new top or bottom.
struct TAxisMove {
    TAxisTracker::TMove Move;
    double Value;
};

// What a run leaves behind.
struct TRunRecord {
    int32_t Requested = 0;
    bool Interrupted = false;
    TRunStatistics Statistics;
    // Every iteration's time, kept only when asked for.
    std::vector<double> Times;
    // Every move of the time axis, in order.
    std::vector<TAxisMove> AxisMoves;
};

// The workload and size of one iteration.
struct TIterationWork {
    const TWorkload* Workload;
    int32_t N;
};

// How the caller takes part in a run: Work is asked before every iteration (the window
// reads its controls afresh each time), StopRequested before the first iteration and after
// each, and Iterated is told of each iteration once the stop was asked.
struct TBurnLoopClient {
    std::function<TIterationWork()> Work;
    std::function<bool()> StopRequested = [] { return false; };
    std::function<void(const TRunRecord& run, long double time, const TAxisMove& move)> Iterated
        = [](const TRunRecord&, long double, const TAxisMove&) {};
};

// Runs up to `iterations` iterations on burn, which Begin must have prepared. A stop request
// ends the run there, marked interrupted unless every iteration is done. A failing workload
// raises its exception; the iterations before it have been passed to Iterated.
TRunRecord RunBurnLoop(TBurnRun& burn, int32_t iterations, bool keepTimes, const TBurnLoopClient& client);

} // namespace vornex
