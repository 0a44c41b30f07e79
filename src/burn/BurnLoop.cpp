#include "burn/BurnLoop.h"

#include <algorithm>

namespace vornex {

namespace {

// Growing the store in the middle of a run would add copies between iterations.
constexpr int32_t MaxReservedTimes = 1 << 22;

TAxisMove Record(TRunRecord& run, TAxisTracker& axis, long double time, bool keepTimes)
{
    run.Statistics.Add(time);
    if (keepTimes)
        run.Times.push_back(static_cast<double>(time));
    const TAxisTracker::TMove move = axis.Track(time);
    const TAxisMove moved{move, axis.MovedTo(move)};
    if (move != TAxisTracker::TMove::None)
        run.AxisMoves.push_back(moved);
    return moved;
}

} // namespace

TRunRecord RunBurnLoop(TBurnRun& burn, int32_t iterations, bool keepTimes, const TBurnLoopClient& client)
{
    TRunRecord run;
    run.Requested = iterations;
    if (keepTimes)
        run.Times.reserve(static_cast<size_t>(std::clamp(iterations, 0, MaxReservedTimes)));
    TAxisTracker axis;
    // Asked before the iteration is passed on: once a reader sees iteration k, a stop
    // request can only end the run after iteration k + 1.
    bool stop = client.StopRequested();
    while (!stop && run.Statistics.Done < iterations) {
        const TIterationWork work = client.Work();
        const long double time = burn.RunIteration(*work.Workload, work.N);
        const TAxisMove move = Record(run, axis, time, keepTimes);
        stop = client.StopRequested();
        client.Iterated(run, time, move);
    }
    run.Interrupted = stop && run.Statistics.Done < iterations;
    return run;
}

} // namespace vornex
