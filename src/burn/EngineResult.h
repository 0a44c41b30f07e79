#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "burn/Engine.h"
#include "burn/MachineWatch.h"
#include "burn/RunStatistics.h"
#include "burn/SecondSensors.h"
#include "burn/SensorStats.h"
#include "burn/SlowCpus.h"
#include "burn/Statistics.h"
#include "burn/TimeSummary.h"

namespace vornex {

// What one CPU did in a run, from a live engine or read back from an event log.
struct TCpuResult {
    int Cpu = 0;
    int Core = -1;
    int Package = -1;
    TRecords Records;
    // The first errors in full; ErrorCount counts them all.
    std::vector<TResultError> Errors;
    int64_t ErrorCount = 0;
    // Why the worker ended early, when something failed.
    std::string Failure;
    // What the sensors saw during each iteration; empty when the run had none to read.
    std::vector<TIterationSensors> Sensors{};
    // The CPU's clock and temperature over the run's samples, when they were read.
    std::optional<TCpuSensorSummary> SensorSpread = std::nullopt;
    // The code path a seeded workload took on the CPU; empty for a workload with one.
    std::string Variant{};
    // A log's aggregate lines read back instead of Records: the CPU's times summed up and the
    // sensors of its seconds. Summarise takes them over Records and Sensors when present.
    std::optional<TTimeSummary> Summary = std::nullopt;
    std::optional<TSecondSensorTally> SecondSensors = std::nullopt;
};

struct TEngineResult {
    TEngineSettings Settings;
    std::vector<TCpuResult> Cpus;
    // Stopped by the user before the run's own end.
    bool StoppedEarly = false;
    // False for a log whose run never wrote its end: it crashed, froze or lost power.
    bool Ended = true;
    double TimerCostSeconds = 0.0;
    // What the machine's sensors could read, for a live run.
    std::optional<TSensorAvailability> SensorsFound;
    // The same in words, as a log read back tells it.
    std::string SensorLine;
    // The machine's own error counters over the run, when they were watched.
    std::optional<TMachineSignals> MachineSignals;
    // The expected answer's named digests.
    std::vector<std::pair<std::string, std::string>> Expected;
    // Wrong reference passes of CPUs that did not burn: the first in full, and how many.
    std::vector<TResultError> RefereeErrors;
    int64_t RefereeErrorCount = 0;
    // Why some results had no answer from another core; empty when every one had.
    std::string NotRefereed;
    // Records read from a log live here; a live run's stay in its engine.
    std::vector<std::vector<TIterationRecord>> OwnedRecords;
};

// A finished (or stopped) engine's run; it refers to the engine's records.
TEngineResult ResultOf(const TBurnEngine& engine);

// Gives each retest to the wrong result it retested.
void AttachRetests(TEngineResult& result, const std::vector<TRetestReport>& retests);

// Each CPU's wall times, in the order of the result's CPUs.
std::vector<std::vector<double>> WallTimesByCpu(const TEngineResult& result);

struct TRunSummary {
    std::vector<TTimeStatistics> PerCpu;
    // Each CPU's work per second of its iterations, in its workload's rate (Settings.Workload->Rate);
    // nothing for a CPU that timed no iteration.
    std::vector<std::optional<double>> Throughput;
    // Clock and temperature spreads and throttled iterations of each CPU, unknown without sensors.
    std::vector<TCpuSensorSummary> Sensors;
    int64_t Throttled = 0;
    // Per CPU, what makes it slower than its peers; nothing for one that is not.
    std::vector<std::optional<TSlowCpu>> Slow;
    // The window's figures over every iteration of every CPU.
    TRunStatistics Overall;
    // The lowest stability of a CPU with at least two iterations (100 without one), and its CPU.
    double StabilityPct = 100.0;
    std::optional<int> LeastStableCpu;
    int64_t WrongResults = 0;
    // How far the wrong results reach, from the CPUs that gave them and the retests of their inputs;
    // nothing without a wrong result.
    std::optional<TFailureScope> Scope;
    // Iterations short enough that the stopwatch's own cost weighs in their times.
    bool TimerDominates = false;
    // CPUs that did not run all they were asked to (a failure, a full store, or a stop), and of
    // them those that did no iteration at all, which no run may pass.
    std::vector<int> ShortCpus;
    std::vector<int> IdleCpus;
    // Rises of the machine's error counters that weigh in the verdict (TSignalWeight).
    int64_t UncorrectedSignals = 0;
    int64_t CorrectedSignals = 0;
    TVerdict Verdict = TVerdict::Pass;
};

// Whether a CPU was slower than its peers, which only a strict run holds against the machine.
bool AnySlow(const TRunSummary& summary);

// Judged by the run's own minimum stability.
TRunSummary Summarise(const TEngineResult& result);

// A median iteration shorter than this many timer costs is dominated by the timer.
inline constexpr double TimerDominanceFactor = 1000.0;

} // namespace vornex
