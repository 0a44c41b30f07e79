#include "burn/Engine.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "common/Duration.h"

namespace vornex {

namespace {

// The most slices of fresh input a turn of one CPU at a time burns: all are decided before it.
constexpr int64_t MostTurnSlices = 16;

} // namespace

// One worker burns at a time, each for its turn, round after round.
// Cut short by a stop or the end of the run, which the supervisor then finds.
void TBurnEngine::IdleBetweenTurns()
{
    if (FSettings.IdleSeconds <= 0.0)
        return;
    int64_t until = SaturatedAdd(MonotonicNs(), SaturatedNanoseconds(FSettings.IdleSeconds));
    if (FRunUntilNs != 0)
        until = std::min(until, FRunUntilNs);
    WaitFor([this] { return StopRequested(); }, until);
}

// A turn's fresh inputs are all decided before it, so that no reference pass runs beside it.
void TBurnEngine::DecideTurn(TWorker& worker, const std::optional<int64_t>& turnNs)
{
    if (!IsSeeded(*FSettings.Workload) || !FReferee)
        return;
    const int64_t sliceNs = FSliceNs;
    const int64_t count
        = turnNs ? std::clamp<int64_t>((*turnNs + sliceNs - 1) / sliceNs, 1, MostTurnSlices) : MostTurnSlices;
    for (int64_t k = 0; k < count && !StopRequested(); ++k)
        ComputeSlice(worker.Variant(), FNextTurnSlice + k);
    worker.FTurnFirstSlice.store(FNextTurnSlice);
    worker.FTurnSlices.store(count);
    FNextTurnSlice += count;
}

bool TBurnEngine::RunOver() const
{
    return StopRequested() || (FRunUntilNs != 0 && MonotonicNs() >= FRunUntilNs);
}

void TBurnEngine::GrantTurn(TWorker& worker, const std::optional<int64_t>& turnNs)
{
    const int64_t now = MonotonicNs();
    // Without a turn length the turn lasts until the worker's share is done.
    int64_t until = turnNs ? SaturatedAdd(now, *turnNs) : std::numeric_limits<int64_t>::max();
    if (FRunUntilNs != 0)
        until = std::min(until, FRunUntilNs);
    worker.FTurnStartNs = now;
    worker.FTurnDone.store(false);
    worker.FTurnUntil.store(until);
    worker.FTurnUntil.notify_all();
    while (!worker.FTurnDone.load())
        worker.FTurnDone.wait(false);
}

void TBurnEngine::SuperviseTurns()
{
    const std::optional<int64_t> turn
        = FSettings.CycleSeconds ? std::optional(SaturatedNanoseconds(*FSettings.CycleSeconds)) : std::nullopt;
    const bool oneRound = !FSettings.DurationSeconds || !turn;
    bool over = false;
    bool turnTaken = false;
    while (!over) {
        for (auto& worker : FWorkers) {
            if (worker->Finished())
                continue;
            DecideTurn(*worker, turn);
            if (std::exchange(turnTaken, true))
                IdleBetweenTurns();
            if ((over = RunOver()))
                break;
            GrantTurn(*worker, turn);
        }
        over = over || oneRound
            || std::all_of(FWorkers.begin(), FWorkers.end(), [](const auto& w) { return w->Finished(); });
    }
    for (auto& worker : FWorkers) {
        worker->FTurnUntil.store(-1);
        worker->FTurnUntil.notify_all();
    }
}

} // namespace vornex
