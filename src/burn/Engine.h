#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
#include "burn/Referee.h"
#include "burn/Retest.h"
#include "burn/SensorSampler.h"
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
    // Per CPU; the run ends at whichever of the two limits comes first. Without either (and without
    // CycleSeconds) it runs until stopped, and that stop is its end, not an early one.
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

// A wrong result. Iteration 0 is a reference pass: one made to referee other CPUs' results.
struct TResultError {
    int Cpu = 0;
    int Core = -1;
    int Package = -1;
    int64_t Iteration = 0;
    TMismatch Mismatch{};
    // The runs of its input that followed, on each CPU they took; empty when there were none.
    TRetest Retest{};
    // A reference pass's: the passes it disagreed with and what settled it.
    std::optional<TDisagreement> Disagreement{};
};

// The retest of one wrong result, which follows the result itself.
struct TRetestReport {
    int Cpu = 0;
    int64_t Iteration = 0;
    TRetest Retest;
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
    // The errors kept so far (the first ones); ErrorCount counts them all. Reference passes on
    // its CPU add theirs beside the worker's own.
    int64_t ErrorCount() const { return FErrorCount.load(std::memory_order_acquire); }
    const TResultError& Error(int64_t index) const { return FErrors[static_cast<size_t>(index)]; }
    int64_t KeptErrors() const;
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Why the worker ended without finishing its iterations, when something failed.
    const std::string& Failure() const { return FFailure; }

private:
    friend class TBurnEngine;

    void AddError(int64_t iteration, TMismatch mismatch, std::optional<TDisagreement> disagreement = {});

    int FCpu;
    int FCore;
    int FPackage;
    TRecordStore FRecords;
    std::vector<TResultError> FErrors;
    std::atomic<int64_t> FErrorCount{0};
    std::mutex FErrorsMutex;
    std::string FFailure;
    std::atomic<bool> FFinished{false};
    // One-CPU-at-a-time turns: the end of the granted turn (ns), -1 for the end of the run.
    std::atomic<int64_t> FTurnUntil{0};
    std::atomic<bool> FTurnDone{false};
    // A retest that runs on this worker's CPU holds it between two iterations, so that no
    // iteration's time holds a retest's.
    THoldGate FGate;
    // The code path its workload takes on its CPU.
    std::string FVariant;
    // One CPU at a time: the slices of its turn, [first, first + count).
    std::atomic<int64_t> FTurnFirstSlice{0};
    std::atomic<int64_t> FTurnSlices{1};
    int64_t FTurnStartNs = 0;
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
    // The referee's thread has ended, or never started.
    bool RefereeIdle() const { return FRefereeDone.load(std::memory_order_acquire); }
    // Waits for the end of the run, at most `seconds`; true when it has ended.
    bool WaitFinished(double seconds);

    const TEngineSettings& Settings() const { return FSettings; }
    size_t WorkerCount() const { return FWorkers.size(); }
    const TWorker& Worker(size_t index) const { return *FWorkers[index]; }
    // Known once Start returned, for a workload with one answer for every iteration.
    bool ExpectedKnown() const { return FPhase1.load(std::memory_order_acquire) && FExpected.has_value(); }
    const TExpectedAnswer& Expected() const { return *FExpected; }
    // What one empty Start/Stop of the stopwatch costs, measured when the engine was made.
    double TimerCostSeconds() const { return FTimerCost; }

    // Wrong reference passes of CPUs that do not burn (those of the tested CPUs are their
    // workers' errors): the first ones in full, from index `from` on, and how many there were.
    std::vector<TResultError> RefereeErrors(size_t from = 0) const;
    int64_t RefereeErrorCount() const;
    // The retests that have ended, from index `from` on.
    std::vector<TRetestReport> Retests(size_t from = 0) const;
    // Why some results were checked against passes of their own core, because no other core could
    // take them; empty when every result had an answer from elsewhere.
    std::string NotRefereed() const;

private:
    // What a worker checks its results against: the answer of the input it burns, and when to
    // look for the next slice's.
    struct TCheck {
        std::shared_ptr<const TRefereedAnswer> Answer;
        int64_t Slice = -1;
        int64_t RecheckNs = 0;
    };

    using TAnswerRef = std::shared_ptr<const TRefereedAnswer>;

    bool WaitFor(const std::function<bool()>& ready, int64_t untilNs = INT64_MAX);
    void NotifyChange();
    void RunWorker(TWorker& worker);
    void PrepareWorker(TWorker& worker, TBurnRun& burn);
    bool BurnUntil(TWorker& worker, const TStopWatch& watch, TBurnRun& burn, int64_t untilNs, int64_t& done);
    bool FirstCheck(const TWorker& worker, TBurnRun& burn, TCheck& check, int64_t untilNs);
    std::string NoAnswerText() const;
    void FollowSlice(const TWorker& worker, TBurnRun& burn, TCheck& check, int64_t nowNs) const;
    void OnWrongResult(TWorker& worker, const TCheck& check, TBurnRun& burn, int64_t iteration);
    int64_t SliceOrigin(const TWorker& worker) const;
    int64_t SliceAt(const TWorker& worker, int64_t ns) const;
    int64_t NextSliceNs(const TWorker& worker, int64_t ns) const;
    TSliceInput InputOf(const std::string& variant, int64_t slice) const;
    void ComputeSlice(const std::string& variant, int64_t slice);
    void StartReferee();
    void RunReferee();
    void KeepAhead(const std::map<std::string, std::vector<TCpuTopology>>& tested);
    bool WorkersFinished() const;
    void OnFinding(TRefereeFinding finding);
    bool MakeRoom(TWorker& worker);
    void InjectFault(const TWorker& worker, int64_t iteration, TBurnRun& burn) const;
    void Retest(const TCpuTopology& place, const TRetestInput& input);
    TRetestInput RetestInputOf(const std::string& variant, const TAnswerRef& answer, int64_t iteration) const;
    TRetestProbe Probe(const TRetestInput& input, const TCpuTopology& place, TProbeRole role);
    TWorker* WorkerOn(int cpu);
    uint64_t FeatureMaskOf(int cpu) const;
    std::map<std::string, std::vector<TCpuTopology>> TestedByVariant() const;
    void SuperviseTurns();
    void DecideTurn(TWorker& worker, const std::optional<int64_t>& turnNs);
    void GrantTurn(TWorker& worker, const std::optional<int64_t>& turnNs);
    bool RunOver() const;
    void IdleBetweenTurns();
    bool IterationLimitReached(int64_t done) const;

    TEngineSettings FSettings;
    std::optional<TInjectedFault> FFault;
    TPlatformClocks& FClocks;
    std::optional<TExpectedAnswer> FExpected;
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    // The CPUs this process may use besides the tested ones, which referee before those do.
    std::vector<TCpuTopology> FOthers;
    // One retest at a time: retests of many CPUs at once would each take a buffer beside the
    // burn's, more memory than the run was sized for.
    std::mutex FRetestMutex;
    double FTimerCost = 0.0;
    int64_t FRunUntilNs = 0;
    std::atomic<bool> FStop{false};
    // 0 while workers prepare, 1 once the first answers are decided, 2 when they burn.
    std::atomic<int> FPhase{0};
    // The first answers are decided: a run stopped before never burns.
    std::atomic<bool> FPhase1{false};
    std::atomic<int> FPrepared{0};
    // What the engine's threads wait on: the workers prepared or ended, answers decided, a stop.
    std::mutex FChangeMutex;
    std::condition_variable FChanged;
    // Rises each time the referee decided answers, for a worker that waits for one.
    std::atomic<int64_t> FDecisions{0};
    std::thread FSupervisor;
    // The answers, decided a slice ahead on the referee's thread (between turns by the supervisor
    // when CPUs take turns, so that a turn stays alone).
    std::unique_ptr<TReferee> FReferee;
    std::thread FRefereeThread;
    std::atomic<bool> FRefereeDone{false};
    int64_t FSlicesFromNs = 0;
    // A slice's length: the setting's, or longer for long iterations.
    int64_t FSliceNs = 1;
    int64_t FNextTurnSlice = 0;
    mutable std::mutex FFindingsMutex;
    std::vector<TResultError> FRefereeErrors;
    int64_t FRefereeErrorCount = 0;
    std::vector<TRetestReport> FRetests;
    // Written by the referee's thread before the workers burn.
    std::string FNotRefereed;
    std::string FRefereeFailure;
};

} // namespace vornex
