#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "burn/BurnRun.h"
#include "burn/Fault.h"
#include "burn/HoldGate.h"
#include "burn/RecordStore.h"
#include "burn/Retest.h"
#include "burn/SensorSampler.h"
#include "burn/SliceOracle.h"
#include "burn/Statistics.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"
#include "platform/Clocks.h"

namespace vornex {

// Seeds go up to 2^53 - 1, which every JSON reader keeps exact.
inline constexpr uint64_t MaxSeed = (uint64_t{1} << 53) - 1;

// A seed nobody chose: given with the run, so that it can be chosen to replay it.
uint64_t NewSeed();

// 3 GiB of records a CPU: a day and a half of iterations of a millisecond.
inline constexpr int64_t DefaultRecordLimit = int64_t{1} << 27;

struct TEngineSettings {
    const TWorkload* Workload = &DefaultWorkload();
    int32_t N = 0;
    // Logical CPUs, one worker pinned to each.
    std::vector<int> Cpus;
    // Per CPU; the run ends at whichever of the two limits comes first.
    std::optional<int64_t> Iterations;
    std::optional<double> DurationSeconds;
    // One CPU at a time burns instead of all at once: each for CycleSeconds in turn, round
    // after round until the duration is over (one round without a duration), or without
    // CycleSeconds each for its whole share in one round.
    bool OneAtATime = false;
    std::optional<double> CycleSeconds;
    // With turns, a pause in which no CPU burns between one turn and the next, so that each turn
    // starts from an idle machine; 0 for none.
    double IdleSeconds = 0.0;
    // A worker goes on after a wrong result instead of stopping.
    bool KeepGoing = false;
    // Runs of a CPU's first wrong result's input on it, its core's other threads, another core and
    // another package; 0 for none.
    int Retests = DefaultRetests;
    std::string SysfsRoot = "/sys";
    // Where the machine's interrupt counts are read (interrupts under it).
    std::string ProcRoot = "/proc";
    // The verdict's threshold: a CPU less stable than this makes the run UNSTABLE.
    double MinStabilityPct = DefaultMinStabilityPct;
    // How far, in percent, a CPU's median iteration may lie above its peers' before it is named slow.
    double SlowPct = DefaultSlowPct;
    // What only weakens trust in a machine (it stays usable) fails it instead: UNSTABLE exits
    // with its own code, and signs of a fault the hardware corrected make the verdict FAIL.
    bool Strict = false;
    // Sensor samples a second beside the burn.
    double SampleRate = DefaultSampleRate;
    // The most iterations a CPU records; one that reaches it ends early, which makes the run
    // INCOMPLETE. Memory is taken as records arrive, 24 bytes each.
    int64_t RecordLimit = DefaultRecordLimit;
    // A seeded workload's inputs: the same seed gives the same inputs, a new one every slice.
    uint64_t Seed = 0;
    double SliceSeconds = 1.0;
    // The code path every CPU takes ("avx2"); empty for the best each CPU has.
    std::string Variant;
    // Features taken as absent on a CPU: the seam for a hybrid processor's CPUs (see TRunContext).
    std::map<int, uint64_t> FeatureMasks;
    // A kernel over a buffer: the bytes of each CPU's (BufferBytesFor); 0 takes the kernel's own.
    uint64_t BufferBytes = 0;
};

// A wrong result. Iteration 0 is the reference pass made before the run by a workload whose
// answer comes from reference passes.
struct TResultError {
    int Cpu = 0;
    int Core = -1;
    int Package = -1;
    int64_t Iteration = 0;
    TMismatch Mismatch;
    // The runs of its input that followed, on each CPU they took; empty when there were none.
    TRetest Retest{};
};

// One CPU's worker, as readers see it while it runs.
class TWorker {
public:
    TWorker(int cpu, const std::string& sysfsRoot, int64_t recordLimit, size_t keptErrors);

    int Cpu() const { return FCpu; }
    int Core() const { return FCore; }
    int Package() const { return FPackage; }
    TCpuTopology Place() const { return {FCpu, FCore, FPackage}; }
    const std::string& Variant() const { return FVariant; }
    const TRecordStore& Records() const { return FRecords; }
    // The errors kept so far (the first ones); ErrorCount counts them all.
    int64_t ErrorCount() const { return FErrorCount.load(std::memory_order_acquire); }
    const TResultError& Error(int64_t index) const { return FErrors[static_cast<size_t>(index)]; }
    int64_t KeptErrors() const;
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Why the worker ended without finishing its iterations, when something failed.
    const std::string& Failure() const { return FFailure; }

private:
    friend class TBurnEngine;

    void AddError(int64_t iteration, TMismatch mismatch, TRetest retest = {});

    int FCpu;
    int FCore;
    int FPackage;
    TRecordStore FRecords;
    std::vector<TResultError> FErrors;
    std::atomic<int64_t> FErrorCount{0};
    std::string FFailure;
    std::atomic<bool> FFinished{false};
    // One-CPU-at-a-time turns: the end of the granted turn (ns), -1 for the end of the run.
    std::atomic<int64_t> FTurnUntil{0};
    std::atomic<bool> FTurnDone{false};
    // A retest that runs on this worker's CPU holds it between two iterations, so that no
    // iteration's time holds a retest's.
    THoldGate FGate;
    // What its reference pass computed, for a workload whose answer comes from them.
    std::optional<TExpectedAnswer> FReferenceAnswer;
    // The code path its workload takes on its CPU.
    std::string FVariant;
    std::thread FThread;
};

// Burns the chosen CPUs with one pinned worker each and checks every result. Workers run at
// the scheduler's normal priority. Readers take records from each worker while it runs.
class TBurnEngine {
public:
    // Raises before any thread starts: EIntOverflow or ERangeError for an n the workload
    // cannot compute, Exception for an n outside the workload's range or when the first records
    // get no memory.
    // The workers' stopwatches read `clocks`, whose counter need not be the monotonic clock.
    explicit TBurnEngine(TEngineSettings settings, std::optional<TInjectedFault> fault = std::nullopt,
                         TPlatformClocks& clocks = SystemClocks());
    ~TBurnEngine();
    TBurnEngine(const TBurnEngine&) = delete;
    TBurnEngine& operator=(const TBurnEngine&) = delete;

    // Starts the workers; returns once they burn.
    void Start();
    // Every worker ends after its current iteration; what they measured stays.
    void RequestStop();
    bool StopRequested() const { return FStop.load(std::memory_order_relaxed); }
    bool Finished() const;
    // Waits for the end of the run, at most `seconds`; true when it has ended.
    bool WaitFinished(double seconds);

    const TEngineSettings& Settings() const { return FSettings; }
    size_t WorkerCount() const { return FWorkers.size(); }
    const TWorker& Worker(size_t index) const { return *FWorkers[index]; }
    // Known once Start returned, from the start when the workload computes its answer.
    bool ExpectedKnown() const { return FExpected.has_value(); }
    const TExpectedAnswer& Expected() const { return *FExpected; }
    // What one empty Start/Stop of the stopwatch costs, measured when the engine was made.
    double TimerCostSeconds() const { return FTimerCost; }

    // Reference passes of a seeded workload that disagreed with most passes of their slice, as
    // wrong results (iteration 0) of their CPUs: the first ones, and how many each CPU had.
    // Read once the run is over.
    std::vector<TResultError> ReferenceErrors() const;
    int64_t ReferenceErrorCount(int cpu) const;

private:
    // What a worker checks its results against: the run's one answer, or a seeded workload's
    // answer of the slice it burns.
    struct TCheck {
        std::shared_ptr<const TExpectedAnswer> Answer;
        int64_t Slice = -1;
        int64_t RecheckNs = 0;
    };

    void RunWorker(TWorker& worker);
    void PrepareWorker(TWorker& worker, TBurnRun& burn);
    bool BurnUntil(TWorker& worker, const TStopWatch& watch, TBurnRun& burn, int64_t untilNs, int64_t& done);
    void FollowSlice(const TWorker& worker, TBurnRun& burn, TCheck& check, int64_t nowNs) const;
    int64_t SliceAt(int64_t ns) const;
    void StartOracle();
    void RunOracle();
    bool MakeRoom(TWorker& worker);
    void ReferencePass(TWorker& worker, TBurnRun& burn);
    void VoteOnReferencePasses();
    bool ReferencePassAgrees(TWorker& worker, const TBurnRun& burn);
    void InjectFault(const TWorker& worker, int64_t iteration, TBurnRun& burn) const;
    TRetest Retest(const TWorker& worker, const TCheck& check, int64_t iteration);
    TRetestProbe Probe(const TRetestInput& input, const TCpuTopology& place, TProbeRole role);
    TWorker* WorkerOn(int cpu);
    uint64_t FeatureMaskOf(int cpu) const;
    void SuperviseTurns();
    void IdleBetweenTurns() const;
    bool IterationLimitReached(int64_t done) const;

    TEngineSettings FSettings;
    std::optional<TInjectedFault> FFault;
    TPlatformClocks& FClocks;
    std::optional<TExpectedAnswer> FExpected;
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    // Where retests may run: the tested CPUs, then the others this process may use.
    std::vector<TCpuTopology> FRetestPlaces;
    // One retest at a time: retests of many CPUs at once would each take a buffer beside the
    // burn's, more memory than the run was sized for.
    std::mutex FRetestMutex;
    double FTimerCost = 0.0;
    int64_t FRunUntilNs = 0;
    std::atomic<bool> FStop{false};
    // 0 while workers prepare, 1 once every one made its reference pass, 2 when they burn.
    std::atomic<int> FPhase{0};
    std::atomic<int> FPrepared{0};
    std::thread FSupervisor;
    // A seeded workload's answers, computed a slice ahead by the oracle's thread.
    std::unique_ptr<TSliceOracle> FOracle;
    std::thread FOracleThread;
    std::atomic<bool> FSliceZeroKnown{false};
    int64_t FSlicesFromNs = 0;
};

} // namespace vornex
