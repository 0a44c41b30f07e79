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
// Every fourth slice of a workload with answers known at build burns one of them.
constexpr int64_t KnownEvery = 4;
// The most slices of fresh input a turn of one CPU at a time burns: all are decided before it.
constexpr int64_t MostTurnSlices = 16;
// A slice lasts at least this many iterations, so that the two passes that decide its answer cost a
// burn of long iterations no more than a share of a percent or so.
constexpr double LeastIterationsPerSlice = 200.0;
// How long a worker without an answer waits before it looks again.
constexpr auto AskAgain = std::chrono::milliseconds(1);
constexpr int64_t AskAgainNs = 1'000'000;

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

// The CPUs this process may use that no worker burns.
std::vector<TCpuTopology> OtherCpus(const std::vector<std::unique_ptr<TWorker>>& workers, const std::string& sysfsRoot)
{
    std::vector<TCpuTopology> places;
    for (const int cpu : AllowedCpus())
        if (std::none_of(workers.begin(), workers.end(), [cpu](const auto& worker) { return worker->Cpu() == cpu; }))
            places.push_back(ReadCpuTopology(cpu, sysfsRoot));
    return places;
}

std::string NotRefereedText(const std::string& variant)
{
    return "only one core may run " + (variant.empty() ? std::string("this workload") : "its " + variant + " code path")
        + " here, so its results were checked against passes of that same core, which finds a fault that comes and goes"
          " but not one that is always there";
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

// The worker and the referee's thread both add errors; readers read the kept ones in place.
void TWorker::AddError(int64_t iteration, TMismatch mismatch, std::optional<TDisagreement> disagreement)
{
    const std::lock_guard lock(FErrorsMutex);
    if (FErrors.size() < FErrors.capacity())
        FErrors.push_back({FCpu, FCore, FPackage, iteration, std::move(mismatch), {}, std::move(disagreement)});
    FErrorCount.fetch_add(1, std::memory_order_release);
}

TBurnEngine::TBurnEngine(TEngineSettings settings, std::optional<TInjectedFault> fault, TPlatformClocks& clocks)
    : FSettings(std::move(settings)), FFault(std::move(fault)), FClocks(clocks)
{
    // The workload's own refusal comes first, in the words the window has always shown for it.
    if (!FSettings.Workload->AnswerFromReferencePasses)
        TExpectedAnswer::Computed(*FSettings.Workload, FSettings.N);
    if (!NInRange(*FSettings.Workload, FSettings.N))
        throw Exception("n " + std::to_string(FSettings.N) + " is out of range for " + FSettings.Workload->Name + ": "
                        + NRangeText(*FSettings.Workload));
    if (FSettings.Workload->DefaultBufferBytes && FSettings.BufferBytes == 0)
        FSettings.BufferBytes = BufferBytesFor(*FSettings.Workload, {}, FSettings.Cpus, FSettings.SysfsRoot);
    for (const int cpu : FSettings.Cpus)
        FWorkers.push_back(
            std::make_unique<TWorker>(cpu, FSettings.SysfsRoot, RecordsToKeep(FSettings), KeptErrorsPerCpu));
    FOthers = OtherCpus(FWorkers, FSettings.SysfsRoot);
    FRefereeErrors.reserve(KeptErrorsPerCpu);
    FTimerCost = MeasureTimerCost(FClocks);
    // Until a referee's thread starts, none runs.
    FRefereeDone.store(true);
}

TBurnEngine::~TBurnEngine()
{
    RequestStop();
    for (auto& worker : FWorkers)
        if (worker->FThread.joinable())
            worker->FThread.join();
    if (FSupervisor.joinable())
        FSupervisor.join();
    if (FRefereeThread.joinable())
        FRefereeThread.join();
}

// Returns early once stopped: workers that still prepare, or a pass that still runs, end on their
// own and see the stop.
void TBurnEngine::Start()
{
    for (auto& worker : FWorkers)
        worker->FThread = std::thread([this, &worker = *worker] { RunWorker(worker); });
    if (WaitForStart([this] { return FPrepared.load() == static_cast<int>(FWorkers.size()); })) {
        StartReferee();
        WaitForStart([this] { return FPhase.load() >= 1; });
    }
    if (FSettings.DurationSeconds)
        FRunUntilNs = SaturatedAdd(MonotonicNs(), SaturatedNanoseconds(*FSettings.DurationSeconds));
    FPhase.store(2, std::memory_order_release);
    FPhase.notify_all();
    if (FSettings.OneAtATime)
        FSupervisor = std::thread([this] { SuperviseTurns(); });
}

bool TBurnEngine::WaitForStart(const std::function<bool()>& ready)
{
    constexpr auto Safety = std::chrono::milliseconds(50);
    std::unique_lock lock(FStartMutex);
    while (!ready()) {
        if (StopRequested())
            return false;
        FStartChanged.wait_for(lock, Safety);
    }
    return true;
}

void TBurnEngine::NotifyStart()
{
    const std::lock_guard lock(FStartMutex);
    FStartChanged.notify_all();
}

void TBurnEngine::RequestStop()
{
    FStop.store(true, std::memory_order_relaxed);
    NotifyStart();
}

bool TBurnEngine::WorkersFinished() const
{
    return std::all_of(FWorkers.begin(), FWorkers.end(), [](const auto& worker) { return worker->Finished(); });
}

// A reference pass may still find a wrong result once the workers are done: the run ends with it,
// unless it was stopped, which ends it at once.
bool TBurnEngine::Finished() const
{
    return WorkersFinished() && (FRefereeDone.load(std::memory_order_acquire) || StopRequested());
}

bool TBurnEngine::WaitFinished(double seconds)
{
    const int64_t until = SaturatedAdd(MonotonicNs(), SaturatedNanoseconds(seconds));
    while (!Finished()) {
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

// Runs of the input on the CPU that failed, its core's other threads, another core and another
// package. Each CPU's worker is held between two iterations while a run is on its CPU; one retest
// at a time, since each takes a buffer beside the burn's.
void TBurnEngine::Retest(const TCpuTopology& place, const TRetestInput& input)
{
    std::vector<TCpuTopology> candidates;
    for (const auto& worker : FWorkers)
        candidates.push_back(worker->Place());
    candidates.insert(candidates.end(), FOthers.begin(), FOthers.end());
    TRetest retest;
    {
        const std::lock_guard lock(FRetestMutex);
        for (const auto& [probed, role] : ProbePlaces(place, candidates))
            retest.push_back(Probe(input, probed, role));
    }
    const std::lock_guard lock(FFindingsMutex);
    FRetests.push_back({place.Cpu, input.Iteration, std::move(retest)});
}

TRetestProbe TBurnEngine::Probe(const TRetestInput& input, const TCpuTopology& place, TProbeRole role)
{
    TWorker* held = WorkerOn(place.Cpu);
    const THold hold(held ? &held->FGate : nullptr);
    const TProbeOutcome outcome
        = RunOnCpu(input, place.Cpu, FSettings.Retests, FeatureMaskOf(place.Cpu), FFault, FStop);
    return {place, role, outcome.Runs, outcome.Reproduced, outcome.Failure};
}

TRetestInput TBurnEngine::RetestInputOf(const std::string& variant, const TAnswerRef& answer, int64_t iteration) const
{
    TRetestInput input{
        FSettings.Workload, FSettings.N,           variant,
        std::nullopt,       FSettings.BufferBytes, std::shared_ptr<const TExpectedAnswer>(answer, &answer->Answer),
        iteration};
    if (FSettings.Workload->Seeded)
        input.Slice = answer->Input;
    return input;
}

// The wrong result goes out at once; its retest follows as a report of its own. Only a CPU's
// first wrong result is retested, so that a CPU that keeps going does not spend its run on them.
void TBurnEngine::OnWrongResult(TWorker& worker, const TCheck& check, TBurnRun& burn, int64_t iteration)
{
    TMismatch mismatch = check.Answer->Answer.Describe(burn);
    if (FSettings.Workload->Seeded)
        mismatch.Seed = check.Answer->Input.Seed;
    const bool first = worker.ErrorCount() == 0;
    worker.AddError(iteration, std::move(mismatch));
    if (!first || FSettings.Retests <= 0)
        return;
    // Not burning while it retests: a retest of another CPU's may run on its CPU meanwhile.
    worker.FGate.Leave();
    Retest(worker.Place(), RetestInputOf(worker.Variant(), check.Answer, iteration));
    worker.FGate.Enter();
}

// A reference pass that computed wrong is a wrong result of its CPU, tested or not. One that a
// third core or the known answer proved wrong is retested as a burn's is.
void TBurnEngine::OnFinding(TRefereeFinding finding)
{
    if (FSettings.Workload->Seeded)
        finding.Mismatch.Seed = finding.Input.Seed;
    TWorker* worker = WorkerOn(finding.Place.Cpu);
    bool first = false;
    if (worker) {
        first = worker->ErrorCount() == 0;
        worker->AddError(0, finding.Mismatch, finding.Disagreement);
    } else {
        const std::lock_guard lock(FFindingsMutex);
        first = std::none_of(FRefereeErrors.begin(), FRefereeErrors.end(),
                             [&](const TResultError& error) { return error.Cpu == finding.Place.Cpu; });
        if (FRefereeErrors.size() < FRefereeErrors.capacity())
            FRefereeErrors.push_back({finding.Place.Cpu,
                                      finding.Place.Core,
                                      finding.Place.Package,
                                      0,
                                      finding.Mismatch,
                                      {},
                                      finding.Disagreement});
        ++FRefereeErrorCount;
    }
    if (first && FSettings.Retests > 0 && finding.Against && !finding.Disagreement.SettledBy.empty())
        Retest(finding.Place, RetestInputOf(finding.Variant, finding.Against, 0));
}

std::vector<TResultError> TBurnEngine::RefereeErrors(size_t from) const
{
    const std::lock_guard lock(FFindingsMutex);
    return {FRefereeErrors.begin() + static_cast<std::ptrdiff_t>(std::min(from, FRefereeErrors.size())),
            FRefereeErrors.end()};
}

int64_t TBurnEngine::RefereeErrorCount() const
{
    const std::lock_guard lock(FFindingsMutex);
    return FRefereeErrorCount;
}

std::vector<TRetestReport> TBurnEngine::Retests(size_t from) const
{
    const std::lock_guard lock(FFindingsMutex);
    return {FRetests.begin() + static_cast<std::ptrdiff_t>(std::min(from, FRetests.size())), FRetests.end()};
}

std::string TBurnEngine::NotRefereed() const
{
    return FPhase1.load(std::memory_order_acquire) ? FNotRefereed : std::string();
}

void TBurnEngine::PrepareWorker(TWorker& worker, TBurnRun& burn)
{
    const TWorkload& workload = *FSettings.Workload;
    if (!workload.Seeded)
        return;
    burn.Use(workload, FSettings.Variant, FeatureMaskOf(worker.Cpu()), FSettings.BufferBytes);
    worker.FVariant = burn.LastRun().Variant();
}

// Workers prepare on their own CPU (the test there sets the floating-point unit of that thread)
// and wait until the first answers are decided.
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
    NotifyStart();
    while (FPhase.load(std::memory_order_acquire) != 2)
        FPhase.wait(FPhase.load());
    int64_t done = 0;
    try {
        // A run stopped before its first answers were decided burns nothing.
        const bool burns = worker.FFailure.empty() && FPhase1.load(std::memory_order_acquire);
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
    TCheck check;
    if (!FirstCheck(worker, burn, check, untilNs))
        return StopRequested() || untilNs == FRunUntilNs;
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
        const bool wrong = !check.Answer->Answer.Matches(burn);
        const int64_t endNs = watch.MonotonicNsAt(watch.StopReading());
        worker.FRecords.Append(
            {watch.MonotonicNsAt(watch.StartReading()), static_cast<double>(time), cpuAfter - cpuBefore, wrong});
        cpuBefore = cpuAfter;
        if (wrong) {
            OnWrongResult(worker, check, burn, done);
            if (!FSettings.KeepGoing)
                return true;
            cpuBefore = ThreadCpuSeconds();
        }
        if (untilNs != 0 && endNs >= untilNs)
            return untilNs == FRunUntilNs;
        if (FSettings.Workload->Seeded && endNs >= check.RecheckNs)
            FollowSlice(worker, burn, check, endNs);
    }
}

// The answer of the worker's first slice, waited for while the referee decides it. Raises when
// none can come: no CPU of another core referees this worker any more.
bool TBurnEngine::FirstCheck(const TWorker& worker, TBurnRun& burn, TCheck& check, int64_t untilNs)
{
    if (!FSettings.Workload->Seeded) {
        check.Answer = FReferee ? FReferee->AnswerFor(worker.Variant(), {}, worker.Place()) : nullptr;
        if (!check.Answer)
            throw Exception(NoAnswerText());
        return true;
    }
    for (;;) {
        FollowSlice(worker, burn, check, MonotonicNs());
        if (check.Answer)
            return true;
        if (StopRequested() || (untilNs != 0 && MonotonicNs() >= untilNs))
            return false;
        if (!FReferee->CanReferee(worker.Variant(), worker.Place()) && !FReferee->HasKnownAnswers(worker.Variant()))
            throw Exception(NoAnswerText());
        std::this_thread::sleep_for(AskAgain);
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
    if (!FSettings.Workload->Seeded)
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
    if (FSettings.Workload->Seeded && FReferee->HasKnownAnswers(variant))
        FReferee->Compute(variant, FReferee->KnownInput(variant, slice));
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
        if (!FSettings.Workload->Seeded && !tested.empty())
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
    NotifyStart();
    if (FSettings.Workload->Seeded && !FSettings.OneAtATime && FRefereeFailure.empty())
        KeepAhead(tested);
    FRefereeDone.store(true, std::memory_order_release);
}

void TBurnEngine::KeepAhead(const std::map<std::string, std::vector<TCpuTopology>>& tested)
{
    constexpr auto Nap = std::chrono::milliseconds(5);
    for (int64_t next = 1; !StopRequested() && !WorkersFinished();) {
        if (next > (std::max<int64_t>(0, MonotonicNs() - FSlicesFromNs) / FSliceNs) + 1) {
            std::this_thread::sleep_for(Nap);
            continue;
        }
        for (const auto& [variant, places] : tested)
            ComputeSlice(variant, next);
        // A worker that found its slice's answer late may still burn the slice before.
        FReferee->Forget(next - 2);
        ++next;
    }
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

// A turn's fresh inputs are all decided before it, so that no reference pass runs beside it.
void TBurnEngine::DecideTurn(TWorker& worker, const std::optional<int64_t>& turnNs)
{
    if (!FSettings.Workload->Seeded || !FReferee)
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
