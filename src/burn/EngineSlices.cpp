#include "burn/Engine.h"

#include <algorithm>
#include <chrono>

#include "common/Duration.h"
#include "common/Exceptions.h"
#include "platform/Clocks.h"

namespace vornex {

namespace {

// Every fourth slice of a workload with answers known at build burns one of them.
constexpr int64_t KnownEvery = 4;
// A slice lasts at least this many iterations, so that the two passes that decide its answer cost a
// burn of long iterations no more than a share of a percent or so.
constexpr double LeastIterationsPerSlice = 200.0;
// How soon a worker whose input has no answer yet looks again.
constexpr int64_t AskAgainNs = 1'000'000;

std::string NotRefereedText(const std::string& variant)
{
    return "only one core may run " + (variant.empty() ? std::string("this workload") : "its " + variant + " code path")
        + " here, so its results were checked against passes of that same core, which finds a fault that comes and goes"
          " but not one that is always there";
}

} // namespace

// The answer of the worker's first slice, waited for while the referee decides it. Raises when
// none can come: no CPU of another core referees this worker any more.
bool TBurnEngine::FirstCheck(const TWorker& worker, TBurnRun& burn, TCheck& check, int64_t untilNs)
{
    if (!IsSeeded(*FSettings.Workload)) {
        check.Answer = FReferee ? FReferee->AnswerFor(worker.Variant(), {}, worker.Place()) : nullptr;
        if (!check.Answer)
            throw Exception(NoAnswerText());
        return true;
    }
    const int64_t until = untilNs == 0 ? INT64_MAX : untilNs;
    for (;;) {
        const int64_t decisions = FDecisions.load();
        FollowSlice(worker, burn, check, MonotonicNs());
        if (check.Answer)
            return true;
        if (StopRequested() || MonotonicNs() >= until)
            return false;
        if (!FReferee->CanReferee(worker.Variant(), worker.Place()) && !FReferee->HasKnownAnswers(worker.Variant()))
            throw Exception(NoAnswerText());
        WaitFor([&] { return StopRequested() || FDecisions.load() != decisions; }, until);
    }
}

std::string TBurnEngine::NoAnswerText() const
{
    return FRefereeFailure.empty() ? "no answer that a CPU of another core vouches for: the reference passes "
                                     "disagree and nothing here tells which is right, so no result can be checked"
                                   : "no answer to check its results against: " + FRefereeFailure;
}

int64_t TBurnEngine::SliceOrigin(const TWorker& worker) const
{
    return FSettings.OneAtATime ? worker.FTurnStartNs : FSlicesFromNs;
}

int64_t TBurnEngine::SliceAt(const TWorker& worker, int64_t ns) const
{
    const int64_t index = std::max<int64_t>(0, ns - SliceOrigin(worker)) / FSliceNs;
    if (!FSettings.OneAtATime)
        return index;
    return worker.FTurnFirstSlice.load() + index % worker.FTurnSlices.load();
}

int64_t TBurnEngine::NextSliceNs(const TWorker& worker, int64_t ns) const
{
    const int64_t sliceNs = FSliceNs;
    const int64_t origin = SliceOrigin(worker);
    return SaturatedAdd(origin, SaturatedMultiply(std::max<int64_t>(0, ns - origin) / sliceNs + 1, sliceNs));
}

// Every fourth slice a workload with known answers burns one of them; a code path that only one
// core can take burns nothing else, since no other core can referee a fresh input.
TSliceInput TBurnEngine::InputOf(const std::string& variant, int64_t slice) const
{
    if (!IsSeeded(*FSettings.Workload))
        return {};
    if (FReferee->HasKnownAnswers(variant)) {
        if (FReferee->OneCore(variant))
            return FReferee->KnownInput(variant, slice);
        if (slice % KnownEvery == KnownEvery - 1)
            return FReferee->KnownInput(variant, slice / KnownEvery);
    }
    return {FSettings.Seed, slice};
}

// Moves on to the input of the slice `nowNs` lies in once its answer is there; a worker whose
// fresh input no other core can referee burns a known one instead. Until then the worker burns the
// input it has, and asks again soon.
void TBurnEngine::FollowSlice(const TWorker& worker, TBurnRun& burn, TCheck& check, int64_t nowNs) const
{
    const int64_t slice = SliceAt(worker, nowNs);
    if (slice != check.Slice) {
        const TSliceInput input = InputOf(worker.Variant(), slice);
        std::shared_ptr<const TRefereedAnswer> answer = FReferee->AnswerFor(worker.Variant(), input, worker.Place());
        const bool fallback = !answer && FReferee->HasKnownAnswers(worker.Variant());
        if (fallback)
            answer
                = FReferee->AnswerFor(worker.Variant(), FReferee->KnownInput(worker.Variant(), slice), worker.Place());
        if (answer) {
            if (!check.Answer || check.Answer->Input.Seed != answer->Input.Seed
                || check.Answer->Input.Slice != answer->Input.Slice)
                burn.SetInput(answer->Input);
            check = {std::move(answer), fallback ? -1 : slice, 0};
        }
    }
    check.RecheckNs = check.Slice == slice ? NextSliceNs(worker, nowNs) : SaturatedAdd(nowNs, AskAgainNs);
}

std::map<std::string, std::vector<TCpuTopology>> TBurnEngine::TestedByVariant() const
{
    std::map<std::string, std::vector<TCpuTopology>> tested;
    for (const auto& worker : FWorkers)
        if (worker->FFailure.empty())
            tested[worker->Variant()].push_back(worker->Place());
    return tested;
}

void TBurnEngine::StartReferee()
{
    TRefereeSetup setup{FSettings.Workload,
                        FSettings.N,
                        FSettings.BufferBytes,
                        TestedByVariant(),
                        FOthers,
                        FSettings.FeatureMasks,
                        FFault,
                        {},
                        {}};
    setup.OnFinding = [this](TRefereeFinding finding) { OnFinding(std::move(finding)); };
    setup.HoldOf = [this](int cpu) {
        TWorker* worker = WorkerOn(cpu);
        return worker ? &worker->FGate : nullptr;
    };
    FReferee = std::make_unique<TReferee>(std::move(setup));
    FRefereeDone.store(false);
    // On a thread of its own: Start returns on a stop while a pass still runs, and the thread then
    // keeps a slice ahead of the workers.
    FRefereeThread = std::thread([this] { RunReferee(); });
}

void TBurnEngine::ComputeSlice(const std::string& variant, int64_t slice)
{
    FReferee->Compute(variant, InputOf(variant, slice));
    if (IsSeeded(*FSettings.Workload) && FReferee->HasKnownAnswers(variant))
        FReferee->Compute(variant, FReferee->KnownInput(variant, slice));
    FDecisions.fetch_add(1);
    NotifyChange();
}

// The first answers before any worker burns; for a seeded workload the thread then keeps one
// slice ahead of the clock, unless CPUs take turns, when the supervisor decides each turn's.
void TBurnEngine::RunReferee()
{
    const std::map<std::string, std::vector<TCpuTopology>> tested = TestedByVariant();
    try {
        FReferee->Prepare();
        for (const auto& [variant, places] : tested) {
            ComputeSlice(variant, 0);
            if (FReferee->OneCore(variant) && !FReferee->HasKnownAnswers(variant))
                FNotRefereed = NotRefereedText(variant);
        }
        if (!IsSeeded(*FSettings.Workload) && !tested.empty())
            if (const auto answer = FReferee->Decided(tested.begin()->first, {}))
                FExpected = answer->Answer;
    } catch (const std::exception& error) {
        FRefereeFailure = error.what();
    }
    FSliceNs = SaturatedNanoseconds(
        std::max(FSettings.SliceSeconds, LeastIterationsPerSlice * FReferee->LongestPassSeconds()));
    FSlicesFromNs = MonotonicNs();
    FPhase1.store(true, std::memory_order_release);
    FPhase.store(1, std::memory_order_release);
    NotifyChange();
    if (IsSeeded(*FSettings.Workload) && !FSettings.OneAtATime && FRefereeFailure.empty())
        KeepAhead(tested);
    FRefereeDone.store(true, std::memory_order_release);
    NotifyChange();
}

// Slice k + 1 is decided once slice k begins.
void TBurnEngine::KeepAhead(const std::map<std::string, std::vector<TCpuTopology>>& tested)
{
    const auto over = [this] { return StopRequested() || WorkersFinished(); };
    for (int64_t next = 1; !over(); ++next) {
        if (WaitFor(over, SaturatedAdd(FSlicesFromNs, SaturatedMultiply(next - 1, FSliceNs))))
            return;
        for (const auto& [variant, places] : tested)
            ComputeSlice(variant, next);
        // A worker that found its slice's answer late may still burn the slice before.
        FReferee->Forget(next - 2);
    }
}

} // namespace vornex
