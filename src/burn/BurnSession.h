#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "burn/Engine.h"
#include "burn/EngineResult.h"
#include "burn/MachineWatch.h"
#include "burn/RunStatistics.h"
#include "burn/SensorSampler.h"
#include "burn/SensorStats.h"

namespace vornex {

// What a finished run measured, with what the sensors saw, and what it comes to.
struct TRunOutcome {
    TEngineResult Result;
    TRunSummary Summary;
};

// Indexes [From, To) of what arrived for one CPU since the reader's last look.
struct TArrived {
    int64_t From = 0;
    int64_t To = 0;
};

struct TCpuNews {
    TArrived Records;
    // Records whose sensors are known from now on: a sample taken after their end exists.
    TArrived Sensors;
    // Errors kept with their details; ErrorCount counts every one so far.
    TArrived Errors;
    int64_t ErrorCount = 0;
};

struct TSessionNews {
    // The run is over and these news hold every record; Finish comes next.
    bool Over = false;
    std::vector<TCpuNews> Cpus;
    // Every iteration of every CPU so far.
    TRunStatistics Overall;
    int64_t Done = 0;
    // The rises of the machine's error counters since the last look.
    std::vector<TSignalEvent> Signals;
    // Wrong reference passes of CPUs that do not burn, and retests that ended, since the last look.
    std::vector<TResultError> RefereeErrors;
    std::vector<TRetestReport> Retests;
};

// One multi-CPU run as both front ends drive it: the engine's workers, the sensor sampler beside
// them (never the workers), what the front ends show while the run goes on, and its end: the
// result with each iteration's sensors, its summary and verdict. Front ends start it, read it,
// stop it and present it; every figure comes from here.
class TBurnSession {
public:
    // Raises before any thread starts, as TBurnEngine does.
    explicit TBurnSession(TEngineSettings settings, std::optional<TInjectedFault> fault = std::nullopt,
                          TPlatformClocks& clocks = SystemClocks());
    ~TBurnSession();
    TBurnSession(const TBurnSession&) = delete;
    TBurnSession& operator=(const TBurnSession&) = delete;

    const TEngineSettings& Settings() const { return FEngine.Settings(); }
    // What the machine's sensors could read when the session was made.
    const TSensorAvailability& SensorsFound() const { return FSensorsFound; }
    bool Sampled() const { return FSampler != nullptr; }

    // Returns once the workers burn: their preparation (a reference pass may take as long as an
    // iteration) happens inside, so a window calls it on a thread of its own.
    void Start();
    // Every worker ends after its current iteration; what they measured stays.
    void RequestStop() { FEngine.RequestStop(); }
    bool StopRequested() const { return FEngine.StopRequested(); }
    // Started, and every worker has ended.
    bool Over() const;
    // No reference pass runs any more.
    bool RefereeIdle() const { return FEngine.RefereeIdle(); }
    // True once Over, waiting at most `seconds`.
    bool WaitOver(double seconds);

    size_t CpuCount() const { return FEngine.WorkerCount(); }
    const TWorker& Worker(size_t index) const { return FEngine.Worker(index); }
    TRecords Records(size_t index) const { return Worker(index).Records().View(); }

    // For the one thread that presents the run: what arrived since its last call. The run's end
    // is read before the records, so the news that say Over hold every record; after Finish
    // one more call brings the sensors of the last iterations.
    const TSessionNews& Take();
    // What the sensors saw during iteration k of the CPU at `index`, once Take has said so.
    TIterationSensors SensorsOf(size_t index, int64_t k) const;
    // What the sensors saw on the CPU at `index` from startNs to endNs, once Take has said so for
    // the iterations that end there.
    TIterationSensors SensorsOver(size_t index, int64_t startNs, int64_t endNs) const;
    // Each CPU's latest sample, for the figures of the moment; nothing without samples.
    std::vector<std::optional<TCpuSensorSample>> LatestSensors() const;
    // The run so far, its records read in place.
    TEngineResult Snapshot() const;

    // Once Over: takes the last sample and returns the run with every iteration's sensors and
    // the summary. Its records stay the session's.
    TRunOutcome Finish();

private:
    int64_t SensorsKnown(size_t index, int64_t count) const;
    void TakeCpu(size_t index, TCpuNews& news);

    TBurnEngine FEngine;
    std::unique_ptr<TSensorSampler> FSampler;
    TMachineWatch FWatch;
    size_t FSignalsTaken = 0;
    size_t FRefereeErrorsTaken = 0;
    size_t FRetestsTaken = 0;
    TSensorAvailability FSensorsFound;
    std::atomic<bool> FStarted{false};
    bool FSamplerStopped = false;
    TSessionNews FNews;
};

} // namespace vornex
