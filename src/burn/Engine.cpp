#include "burn/Engine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>
#include <string_view>
#include <utility>

#include "burn/BufferSize.h"
#include "burn/BurnRun.h"
#include "common/Duration.h"
#include "common/Exceptions.h"
#include "platform/Cpus.h"
#include "timing/TALMO_Common.h"

namespace vornex {

namespace {

// Kept with all their details; beyond these a CPU's errors are only counted.
constexpr size_t KeptErrorsPerCpu = 64;
// Rounds of further reference passes that may settle a tie between answers.
constexpr int TieBreakingRounds = 3;

int64_t RecordsToKeep(const TEngineSettings& settings)
{
    return std::clamp<int64_t>(settings.Iterations.value_or(settings.RecordLimit), 0, settings.RecordLimit);
}

// The median of empty Start/Stop pairs: what the stopwatch adds to every time it takes.
double MeasureTimerCost(TPlatformClocks& clocks)
{
    TStopWatch watch(clocks);
    watch.SetMode(smPerformanceCounter);
    std::vector<long double> costs(1001);
    for (long double& cost : costs) {
        watch.Start();
        watch.Stop();
        cost = watch.ElapsedSeconds();
    }
    std::nth_element(costs.begin(), costs.begin() + 500, costs.end());
    return static_cast<double>(costs[500]);
}

std::vector<TCpuTopology> RetestPlaces(const std::vector<std::unique_ptr<TWorker>>& workers,
                                       const std::string& sysfsRoot)
{
    std::vector<TCpuTopology> places;
    places.reserve(workers.size());
    for (const auto& worker : workers)
        places.push_back(worker->Place());
    for (const int cpu : AllowedCpus())
        if (std::none_of(places.begin(), places.end(), [cpu](const TCpuTopology& place) { return place.Cpu == cpu; }))
            places.push_back(ReadCpuTopology(cpu, sysfsRoot));
    return places;
}

} // namespace

uint64_t NewSeed()
{
    std::random_device device;
    return ((uint64_t{device()} << 32) | device()) & MaxSeed;
}

TWorker::TWorker(int cpu, const std::string& sysfsRoot, int64_t recordLimit, size_t keptErrors)
    : FCpu(cpu), FCore(-1), FPackage(-1), FRecords(recordLimit)
{
    const TCpuTopology topology = ReadCpuTopology(cpu, sysfsRoot);
    FCore = topology.Core;
    FPackage = topology.Package;
    FErrors.reserve(keptErrors);
}

int64_t TWorker::KeptErrors() const
{
    return std::min<int64_t>(ErrorCount(), static_cast<int64_t>(FErrors.capacity()));
}

void TWorker::AddError(int64_t iteration, TMismatch mismatch, TRetest retest)
{
    if (FErrors.size() < FErrors.capacity())
        FErrors.push_back({FCpu, FCore, FPackage, iteration, std::move(mismatch), std::move(retest)});
    FErrorCount.fetch_add(1, std::memory_order_release);
}

TBurnEngine::TBurnEngine(TEngineSettings settings, std::optional<TInjectedFault> fault, TPlatformClocks& clocks)
    : FSettings(std::move(settings)), FFault(std::move(fault)), FClocks(clocks)
{
    // The workload's own refusal comes first, in the words the window has always shown for it.
    if (!FSettings.Workload->AnswerFromReferencePasses)
        FExpected = TExpectedAnswer::Computed(*FSettings.Workload, FSettings.N);
    if (!NInRange(*FSettings.Workload, FSettings.N))
        throw Exception("n " + std::to_string(FSettings.N) + " is out of range for " + FSettings.Workload->Name + ": "
                        + NRangeText(*FSettings.Workload));
    if (FSettings.Workload->DefaultBufferBytes && FSettings.BufferBytes == 0)
        FSettings.BufferBytes = BufferBytesFor(*FSettings.Workload, {}, FSettings.Cpus, FSettings.SysfsRoot);
    for (const int cpu : FSettings.Cpus)
        FWorkers.push_back(
            std::make_unique<TWorker>(cpu, FSettings.SysfsRoot, RecordsToKeep(FSettings), KeptErrorsPerCpu));
    FRetestPlaces = RetestPlaces(FWorkers, FSettings.SysfsRoot);
    FTimerCost = MeasureTimerCost(FClocks);
}

TBurnEngine::~TBurnEngine()
{
    RequestStop();
    for (auto& worker : FWorkers)
        if (worker->FThread.joinable())
            worker->FThread.join();
    if (FSupervisor.joinable())
        FSupervisor.join();
    if (FOracleThread.joinable())
        FOracleThread.join();
}

void TBurnEngine::Start()
{
    for (auto& worker : FWorkers)
        worker->FThread = std::thread([this, &worker = *worker] { RunWorker(worker); });
    for (int prepared = FPrepared.load(); prepared < static_cast<int>(FWorkers.size()); prepared = FPrepared.load())
        FPrepared.wait(prepared);
    if (FSettings.Workload->Seeded)
        StartOracle();
    else if (FSettings.Workload->AnswerFromReferencePasses)
        VoteOnReferencePasses();
    if (FSettings.DurationSeconds)
        FRunUntilNs = SaturatedAdd(MonotonicNs(), SaturatedNanoseconds(*FSettings.DurationSeconds));
    FPhase.store(2, std::memory_order_release);
    FPhase.notify_all();
    if (FSettings.OneAtATime)
        FSupervisor = std::thread([this] { SuperviseTurns(); });
}

void TBurnEngine::RequestStop()
{
    FStop.store(true, std::memory_order_relaxed);
}

bool TBurnEngine::Finished() const
{
    return std::all_of(FWorkers.begin(), FWorkers.end(), [](const auto& worker) { return worker->Finished(); });
}

bool TBurnEngine::WaitFinished(double seconds)
{
    const int64_t until = SaturatedAdd(MonotonicNs(), SaturatedNanoseconds(seconds));
    for (const auto& worker : FWorkers)
        while (!worker->Finished()) {
            if (MonotonicNs() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    return true;
}

bool TBurnEngine::IterationLimitReached(int64_t done) const
{
    return (FSettings.Iterations && done >= *FSettings.Iterations);
}

void TBurnEngine::InjectFault(const TWorker& worker, int64_t iteration, TBurnRun& burn) const
{
    if (FFault && FFault->Strikes(worker.Cpu(), iteration))
        burn.CorruptLastResult(FFault->Part, FFault->Bit);
}

uint64_t TBurnEngine::FeatureMaskOf(int cpu) const
{
    const auto mask = FSettings.FeatureMasks.find(cpu);
    return mask == FSettings.FeatureMasks.end() ? ~uint64_t{0} : mask->second;
}

TWorker* TBurnEngine::WorkerOn(int cpu)
{
    for (const auto& worker : FWorkers)
        if (worker->Cpu() == cpu)
            return worker.get();
    return nullptr;
}

// The worker that asks for a retest waits for it; the others go on, each held between two
// iterations while a retest runs on its CPU. Only a CPU's first wrong result is retested, so that
// a CPU that keeps going does not spend its run on retests.
TRetest TBurnEngine::Retest(const TWorker& worker, const TCheck& check, int64_t iteration)
{
    if (FSettings.Retests <= 0 || worker.ErrorCount() > 0)
        return {};
    TRetestInput input{FSettings.Workload,    FSettings.N,  worker.Variant(), std::nullopt,
                       FSettings.BufferBytes, check.Answer, iteration};
    if (FSettings.Workload->Seeded)
        input.Slice = TSliceInput{FSettings.Seed, check.Slice};
    const std::lock_guard lock(FRetestMutex);
    TRetest retest;
    for (const auto& [place, role] : ProbePlaces(worker.Place(), FRetestPlaces))
        retest.push_back(Probe(input, place, role));
    return retest;
}

TRetestProbe TBurnEngine::Probe(const TRetestInput& input, const TCpuTopology& place, TProbeRole role)
{
    TWorker* held = role == TProbeRole::Own ? nullptr : WorkerOn(place.Cpu);
    const THold hold(held ? &held->FGate : nullptr);
    const TProbeOutcome outcome
        = RunOnCpu(input, place.Cpu, FSettings.Retests, FeatureMaskOf(place.Cpu), FFault, FStop);
    return {place, role, outcome.Runs, outcome.Reproduced, outcome.Failure};
}

void TBurnEngine::ReferencePass(TWorker& worker, TBurnRun& burn)
{
    burn.RunIteration(*FSettings.Workload, FSettings.N);
    InjectFault(worker, 0, burn);
    worker.FReferenceAnswer = TExpectedAnswer::OfLastIteration(burn);
}

void TBurnEngine::PrepareWorker(TWorker& worker, TBurnRun& burn)
{
    const TWorkload& workload = *FSettings.Workload;
    if (workload.Seeded) {
        burn.Use(workload, FSettings.Variant, FeatureMaskOf(worker.Cpu()), FSettings.BufferBytes);
        worker.FVariant = burn.LastRun().Variant();
    } else if (workload.AnswerFromReferencePasses) {
        ReferencePass(worker, burn);
    }
}

// The reference pass is still the burn's last result; a wrong one is iteration 0.
bool TBurnEngine::ReferencePassAgrees(TWorker& worker, const TBurnRun& burn)
{
    if (!worker.FReferenceAnswer || FSettings.Workload->Seeded || FExpected->Matches(burn))
        return true;
    worker.AddError(0, FExpected->Describe(burn));
    return FSettings.KeepGoing;
}

// Workers prepare on their own CPU (the test there sets the floating-point unit of that
// thread), make their reference pass when the workload's answer comes from them, and wait
// until every one is ready.
void TBurnEngine::RunWorker(TWorker& worker)
{
    std::optional<TStopWatch> watch;
    std::optional<TBurnRun> burn;
    try {
        PinCurrentThread(worker.Cpu());
        watch.emplace(FClocks);
        burn.emplace(*watch);
        burn->Begin();
        watch->LinkToMonotonic();
        PrepareWorker(worker, *burn);
    } catch (const std::exception& error) {
        worker.FFailure = error.what();
    }
    FPrepared.fetch_add(1);
    FPrepared.notify_all();
    while (FPhase.load(std::memory_order_acquire) != 2)
        FPhase.wait(FPhase.load());
    int64_t done = 0;
    try {
        const bool burns = worker.FFailure.empty() && ReferencePassAgrees(worker, *burn);
        if (!FSettings.OneAtATime) {
            if (burns)
                BurnUntil(worker, *watch, *burn, FRunUntilNs, done);
        } else {
            // One that does not burn still ends only in a turn, so that the supervisor, which
            // may be granting it one, is told.
            for (;;) {
                worker.FTurnUntil.wait(0);
                const int64_t until = worker.FTurnUntil.exchange(0);
                if (until < 0 || !burns || BurnUntil(worker, *watch, *burn, until, done))
                    break;
                worker.FTurnDone.store(true);
                worker.FTurnDone.notify_all();
            }
        }
    } catch (const std::exception& error) {
        worker.FFailure = error.what();
    }
    worker.FFinished.store(true, std::memory_order_release);
    worker.FTurnDone.store(true);
    worker.FTurnDone.notify_all();
}

// The loop that burns: between two iterations only a stop flag and a deadline are read, and for a
// seeded workload the start of the next slice.
// True when this worker has nothing more to do, false when only its turn is over.
bool TBurnEngine::BurnUntil(TWorker& worker, const TStopWatch& watch, TBurnRun& burn, int64_t untilNs, int64_t& done)
{
    const bool seeded = FSettings.Workload->Seeded;
    TCheck check{seeded ? nullptr : std::make_shared<const TExpectedAnswer>(*FExpected)};
    if (seeded)
        FollowSlice(worker, burn, check, MonotonicNs());
    if (!check.Answer)
        throw Exception("no expected answer for its " + worker.Variant() + " code path: the reference passes disagree");
    const TBurning burning(worker.FGate);
    // One read of the thread's CPU clock per iteration, a system call, serves as the end of
    // one iteration and the start of the next: what lies between is a few stores.
    double cpuBefore = ThreadCpuSeconds();
    for (;;) {
        if (StopRequested() || IterationLimitReached(done))
            return true;
        if (!worker.FRecords.HasRoom()) {
            if (!MakeRoom(worker))
                return true;
            cpuBefore = ThreadCpuSeconds();
        }
        if (worker.FGate.WaitIfHeld()) {
            cpuBefore = ThreadCpuSeconds();
            continue;
        }
        const long double time = burn.RunIteration(*FSettings.Workload, FSettings.N);
        const double cpuAfter = ThreadCpuSeconds();
        ++done;
        InjectFault(worker, done, burn);
        const bool wrong = !check.Answer->Matches(burn);
        const int64_t endNs = watch.MonotonicNsAt(watch.StopReading());
        worker.FRecords.Append(
            {watch.MonotonicNsAt(watch.StartReading()), static_cast<double>(time), cpuAfter - cpuBefore, wrong});
        cpuBefore = cpuAfter;
        if (wrong) {
            TMismatch mismatch = check.Answer->Describe(burn);
            // Not burning while it retests: a retest of another CPU's may run on its CPU meanwhile.
            worker.FGate.Leave();
            TRetest retest = Retest(worker, check, done);
            worker.FGate.Enter();
            worker.AddError(done, std::move(mismatch), std::move(retest));
            if (!FSettings.KeepGoing)
                return true;
            cpuBefore = ThreadCpuSeconds();
        }
        if (untilNs != 0 && endNs >= untilNs)
            return untilNs == FRunUntilNs;
        if (seeded && endNs >= check.RecheckNs)
            FollowSlice(worker, burn, check, endNs);
    }
}

int64_t TBurnEngine::SliceAt(int64_t ns) const
{
    return std::max<int64_t>(0, ns - FSlicesFromNs) / SaturatedNanoseconds(FSettings.SliceSeconds);
}

// Moves on to the input of the slice `nowNs` lies in once its answer is there; until then the
// worker burns the input it has, and asks again soon.
void TBurnEngine::FollowSlice(const TWorker& worker, TBurnRun& burn, TCheck& check, int64_t nowNs) const
{
    constexpr int64_t AskAgainNs = 1'000'000;
    const int64_t slice = SliceAt(nowNs);
    std::shared_ptr<const TExpectedAnswer> answer
        = slice == check.Slice ? nullptr : FOracle->Answer(worker.Variant(), slice);
    if (answer) {
        burn.SetInput({FSettings.Seed, slice});
        check = {std::move(answer), slice, 0};
    }
    const int64_t sliceNs = SaturatedNanoseconds(FSettings.SliceSeconds);
    check.RecheckNs = check.Slice == slice ? SaturatedAdd(FSlicesFromNs, SaturatedMultiply(slice + 1, sliceNs))
                                           : SaturatedAdd(nowNs, AskAgainNs);
}

// The answers of slice 0 before any worker burns; the oracle's thread then keeps one slice
// ahead of the clock.
void TBurnEngine::StartOracle()
{
    std::map<std::string, std::vector<int>> cpusByVariant;
    for (const auto& worker : FWorkers)
        if (worker->FFailure.empty())
            cpusByVariant[worker->Variant()].push_back(worker->Cpu());
    FOracle = std::make_unique<TSliceOracle>(*FSettings.Workload, FSettings.N, FSettings.Seed, FSettings.BufferBytes,
                                             std::move(cpusByVariant), FFault);
    // On a thread of its own, as the passes pin the thread they run on; the workers wait for it.
    FOracleThread = std::thread([this] { RunOracle(); });
    while (!FSliceZeroKnown.load(std::memory_order_acquire))
        FSliceZeroKnown.wait(false);
}

void TBurnEngine::RunOracle()
{
    FOracle->Compute(0);
    FSlicesFromNs = MonotonicNs();
    FSliceZeroKnown.store(true, std::memory_order_release);
    FSliceZeroKnown.notify_all();
    constexpr auto Nap = std::chrono::milliseconds(5);
    for (int64_t next = 1; !StopRequested() && !Finished();) {
        if (next > SliceAt(MonotonicNs()) + 1) {
            std::this_thread::sleep_for(Nap);
            continue;
        }
        FOracle->Compute(next);
        // A worker that found its slice's answer late may still burn the slice before.
        FOracle->Forget(next - 2);
        ++next;
    }
}

std::vector<TResultError> TBurnEngine::ReferenceErrors() const
{
    std::vector<TResultError> errors;
    if (!FOracle)
        return errors;
    for (TDissent& dissent : FOracle->Dissents()) {
        const auto worker
            = std::find_if(FWorkers.begin(), FWorkers.end(), [&](const auto& w) { return w->Cpu() == dissent.Cpu; });
        errors.push_back({dissent.Cpu, (*worker)->Core(), (*worker)->Package(), 0, std::move(dissent.Mismatch)});
    }
    return errors;
}

int64_t TBurnEngine::ReferenceErrorCount(int cpu) const
{
    if (!FOracle)
        return 0;
    const std::map<int, int64_t> counts = FOracle->DissentCounts();
    const auto found = counts.find(cpu);
    return found == counts.end() ? 0 : found->second;
}

// Between iterations, where taking memory costs no timed interval anything. A store that cannot
// grow ends its worker with the reason, which makes the run INCOMPLETE.
bool TBurnEngine::MakeRoom(TWorker& worker)
{
    const auto kept = [&worker] { return std::to_string(worker.FRecords.Published()); };
    try {
        if (worker.FRecords.Grow())
            return true;
        worker.FFailure = "its record store is full at " + kept()
            + " iterations, the most a CPU keeps (a larger n gives fewer, longer iterations)";
    } catch (const std::exception& error) {
        worker.FFailure = "no memory to record more than " + kept() + " iterations: " + error.what();
    }
    return false;
}

// Every CPU that prepared votes with its pass, and this thread with one of its own. A tie is
// settled by further passes, never by the order of the votes: on each CPU at once, so that no one
// CPU weighs more than another, or on this thread when only one CPU burns, since that CPU's own
// answer is the one in doubt.
void TBurnEngine::VoteOnReferencePasses()
{
    const TWorkload& workload = *FSettings.Workload;
    std::vector<int> voters;
    std::vector<TExpectedAnswer> votes;
    for (const auto& worker : FWorkers)
        if (worker->FFailure.empty()) {
            voters.push_back(worker->Cpu());
            votes.push_back(*worker->FReferenceAnswer);
        }
    votes.push_back(OwnReferencePass(workload, FSettings.N));
    for (int round = 0; !LeadingAnswer(votes) && round < TieBreakingRounds; ++round) {
        if (voters.size() > 1) {
            const std::vector<TExpectedAnswer> more = PassesOn(voters, workload, FSettings.N);
            votes.insert(votes.end(), more.begin(), more.end());
        } else {
            votes.push_back(OwnReferencePass(workload, FSettings.N));
        }
    }
    if (const std::optional<size_t> leader = LeadingAnswer(votes)) {
        FExpected = votes[*leader];
        return;
    }
    for (const auto& worker : FWorkers)
        if (worker->FFailure.empty())
            worker->FFailure = "the reference passes disagree: " + std::to_string(votes.size())
                + " passes left no answer ahead of the others, so no result can be checked";
}

// One worker burns at a time, each for its turn, round after round.
// Cut short by a stop or the end of the run, which the supervisor then finds.
void TBurnEngine::IdleBetweenTurns() const
{
    if (FSettings.IdleSeconds <= 0.0)
        return;
    int64_t until = SaturatedAdd(MonotonicNs(), SaturatedNanoseconds(FSettings.IdleSeconds));
    if (FRunUntilNs != 0)
        until = std::min(until, FRunUntilNs);
    constexpr int64_t StopCheckNs = 20'000'000;
    for (int64_t now = MonotonicNs(); now < until && !StopRequested(); now = MonotonicNs())
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(until - now, StopCheckNs)));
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
            if (std::exchange(turnTaken, true))
                IdleBetweenTurns();
            const int64_t now = MonotonicNs();
            if (StopRequested() || (FRunUntilNs != 0 && now >= FRunUntilNs)) {
                over = true;
                break;
            }
            // Without a turn length the turn lasts until the worker's share is done.
            int64_t until = turn ? SaturatedAdd(now, *turn) : std::numeric_limits<int64_t>::max();
            if (FRunUntilNs != 0)
                until = std::min(until, FRunUntilNs);
            worker->FTurnDone.store(false);
            worker->FTurnUntil.store(until);
            worker->FTurnUntil.notify_all();
            while (!worker->FTurnDone.load())
                worker->FTurnDone.wait(false);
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
