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
    if (AnswerComputed(*FSettings.Workload))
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
    const auto stopped = [this] { return StopRequested(); };
    if (WaitFor([&] { return stopped() || FPrepared.load() == static_cast<int>(FWorkers.size()); }) && !stopped()) {
        StartReferee();
        WaitFor([&] { return stopped() || FPhase.load() >= 1; });
    }
    if (FSettings.DurationSeconds)
        FRunUntilNs = SaturatedAdd(MonotonicNs(), SaturatedNanoseconds(*FSettings.DurationSeconds));
    FPhase.store(2, std::memory_order_release);
    FPhase.notify_all();
    if (FSettings.OneAtATime)
        FSupervisor = std::thread([this] { SuperviseTurns(); });
}

// Until `ready` holds or the monotonic clock reaches `untilNs`; whether `ready` holds. Every change
// a waiter may wait for notifies, and a waiter looks again now and then besides, as some of what
// it reads is set without the lock.
bool TBurnEngine::WaitFor(const std::function<bool()>& ready, int64_t untilNs)
{
    constexpr int64_t LookAgainNs = 50'000'000;
    std::unique_lock lock(FChangeMutex);
    for (int64_t now = MonotonicNs(); !ready() && now < untilNs; now = MonotonicNs()) {
        const int64_t wakeNs = std::min(untilNs, SaturatedAdd(now, LookAgainNs));
        FChanged.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wakeNs)));
    }
    return ready();
}

void TBurnEngine::NotifyChange()
{
    const std::lock_guard lock(FChangeMutex);
    FChanged.notify_all();
}

void TBurnEngine::RequestStop()
{
    FStop.store(true, std::memory_order_relaxed);
    NotifyChange();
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
    return WaitFor([this] { return Finished(); }, SaturatedAdd(MonotonicNs(), SaturatedNanoseconds(seconds)));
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

void TBurnEngine::PrepareWorker(TWorker& worker, TBurnRun& burn)
{
    const TWorkload& workload = *FSettings.Workload;
    if (!IsSeeded(workload))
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
    NotifyChange();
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
    NotifyChange();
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
        if (IsSeeded(*FSettings.Workload) && endNs >= check.RecheckNs)
            FollowSlice(worker, burn, check, endNs);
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

} // namespace vornex
