#include "cli/EngineRun.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "burn/EngineResult.h"
#include "burn/SensorSampler.h"
#include "burn/SensorStats.h"
#include "cli/IterationOutput.h"
#include "cli/ProgressBar.h"
#include "cli/PromFile.h"
#include "cli/ToolOutput.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"
#include "platform/MachineInfo.h"
#include "platform/Terminal.h"
#include "report/DataFile.h"
#include "report/EngineReport.h"
#include "report/EventLog.h"
#include "report/SensorTexts.h"

namespace vornex {

namespace {

constexpr double PollSeconds = 0.1;
constexpr double LogSyncSeconds = 1.0;

// Each CPU's clock and temperature in the latest sample, for the metrics; none without samples.
std::vector<TPromCpuSensors> LatestSensors(const TSensorSamples* samples, const TEngineResult& result)
{
    std::vector<TPromCpuSensors> latest;
    if (samples == nullptr || samples->Published() == 0)
        return latest;
    for (const TCpuResult& cpu : result.Cpus) {
        const std::optional<size_t> slot = samples->Map().SlotOf(cpu.Cpu);
        if (!slot) {
            latest.emplace_back();
            continue;
        }
        const TCpuSensorSample sample = samples->CpuSample(samples->Published() - 1, *slot);
        latest.push_back({sample.ClockMHz, sample.TemperatureC});
    }
    return latest;
}

TEngineSettings EngineSettings(const TCliOptions& options)
{
    TEngineSettings settings;
    settings.Workload = options.Burn.Workload;
    settings.N = options.Burn.N;
    settings.Cpus = options.Engine.Cpus;
    settings.DurationSeconds = options.Engine.DurationSeconds;
    settings.OneAtATime = options.Engine.CycleSeconds.has_value();
    settings.CycleSeconds = options.Engine.CycleSeconds;
    settings.KeepGoing = options.Engine.KeepGoing;
    settings.SysfsRoot = options.Engine.SysfsRoot;
    if (options.IterationsGiven || (!settings.DurationSeconds && !settings.CycleSeconds))
        settings.Iterations = options.Burn.Iterations;
    return settings;
}

int64_t EndNs(const TIterationRecord& record)
{
    return record.StartNs + static_cast<int64_t>(record.WallSeconds * 1e9);
}

// The CPUs' progress as it arrives: iteration lines, first errors, the log and the bar.
class TLiveReport {
public:
    // samples: the sensors' readings, or nullptr when the machine has none to read.
    TLiveReport(const TBurnEngine& engine, std::FILE* out, std::FILE* err, TEventLog* log,
                const TSensorSamples* samples)
        : FEngine(engine),
          FOut(out),
          FErr(err),
          FLog(log),
          FSamples(samples),
          FBar(IsTerminal(err) ? err : nullptr),
          FSeen(engine.WorkerCount(), 0),
          FLogged(engine.WorkerCount(), 0),
          FErrorsSeen(engine.WorkerCount(), 0),
          FStart(MonotonicSeconds())
    {
    }

    // Takes what the workers published since the last call.
    void Take(bool last)
    {
        FResult = ResultOf(FEngine);
        for (size_t i = 0; i < FResult.Cpus.size(); ++i) {
            TakeIterations(FResult.Cpus[i], FSeen[i]);
            LogIterations(FResult.Cpus[i], FLogged[i], last);
            TakeErrors(FResult.Cpus[i], FErrorsSeen[i]);
        }
        FBar.Hide();
        std::fwrite(FLines.data(), 1, FLines.size(), FOut);
        std::fflush(FOut);
        FLines.clear();
        if (!last)
            FBar.Show(ProgressLine());
        if (last || MonotonicSeconds() - FLastSync >= LogSyncSeconds) {
            Log([](TEventLog& log) { log.Flush(); });
            FLastSync = MonotonicSeconds();
        }
    }

    bool LogFailed() const { return FLogFailed; }

    // A log that fails is reported once and left; the burn and its summary go on without it.
    template <class F>
    void Log(F write)
    {
        if (!FLog)
            return;
        try {
            write(*FLog);
        } catch (const std::exception& error) {
            Report(FErr, error.what());
            FLog = nullptr;
            FLogFailed = true;
        }
    }

private:
    void TakeIterations(const TCpuResult& cpu, int64_t& seen)
    {
        for (; seen < static_cast<int64_t>(cpu.Records.size()); ++seen) {
            char line[64];
            char* end = std::to_chars(line, line + sizeof line, cpu.Cpu).ptr;
            *end++ = ' ';
            FLines.append(line, end);
            FLines += IterationLine(static_cast<int32_t>(seen + 1), cpu.Records[static_cast<size_t>(seen)].WallSeconds);
            ++FDone;
        }
    }

    // An iteration goes to the log with what the sensors saw during it, so it waits for a
    // sample taken after its end, unless the run is over.
    void LogIterations(const TCpuResult& cpu, int64_t& logged, bool last)
    {
        int64_t sampled = std::numeric_limits<int64_t>::max();
        if (FSamples)
            sampled = FSamples->Published() > 0 ? FSamples->TimeNs(FSamples->Published() - 1)
                                                : std::numeric_limits<int64_t>::min();
        for (; logged < static_cast<int64_t>(cpu.Records.size()); ++logged) {
            const TIterationRecord& record = cpu.Records[static_cast<size_t>(logged)];
            if (!last && EndNs(record) > sampled)
                break;
            const TIterationSensors sensors = FSamples
                ? SensorsDuring(*FSamples, cpu.Cpu, record.StartNs, record.WallSeconds)
                : TIterationSensors{};
            Log([&](TEventLog& log) { log.Iteration(cpu, logged, sensors); });
        }
    }

    void TakeErrors(const TCpuResult& cpu, int64_t& seen)
    {
        for (; seen < static_cast<int64_t>(cpu.Errors.size()); ++seen) {
            if (seen == 0)
                Report(FErr, FailLine(FEngine.Settings(), cpu.Errors.front()));
            Log([&](TEventLog& log) { log.Error(cpu.Errors[static_cast<size_t>(seen)]); });
        }
    }

    std::string ProgressLine() const
    {
        const TEngineSettings& settings = FEngine.Settings();
        const double elapsed = MonotonicSeconds() - FStart;
        if (settings.Iterations && !settings.DurationSeconds)
            return ProgressText(static_cast<int32_t>(std::min<int64_t>(FDone, INT32_MAX)),
                                static_cast<int32_t>(std::min<int64_t>(
                                    *settings.Iterations * static_cast<int64_t>(settings.Cpus.size()), INT32_MAX)),
                                elapsed);
        const double total = settings.DurationSeconds.value_or(*settings.CycleSeconds * settings.Cpus.size());
        return ProgressText(static_cast<int32_t>(elapsed), static_cast<int32_t>(total), elapsed) + "  "
            + std::to_string(FDone) + " iterations";
    }

    const TBurnEngine& FEngine;
    std::FILE* FOut;
    std::FILE* FErr;
    TEventLog* FLog;
    const TSensorSamples* FSamples;
    TProgressBar FBar;
    TEngineResult FResult;
    std::vector<int64_t> FSeen;
    std::vector<int64_t> FLogged;
    std::vector<int64_t> FErrorsSeen;
    std::string FLines;
    int64_t FDone = 0;
    double FStart;
    double FLastSync = 0.0;
    bool FLogFailed = false;
};

// Every iteration with what the sensors saw while it ran, and each CPU's spread over the run.
void AttachSensors(TEngineResult& result, const TSensorSamples& samples)
{
    for (TCpuResult& cpu : result.Cpus) {
        for (const TIterationRecord& record : cpu.Records)
            cpu.Sensors.push_back(SensorsDuring(samples, cpu.Cpu, record.StartNs, record.WallSeconds));
        cpu.SensorSpread = SummarizeCpu(samples, cpu.Cpu, {});
    }
}

// One line on what the machine's sensors can read, and whether any can.
std::pair<std::string, bool> SensorLine(const TSensorMap& map)
{
    TSensorSnapshot snapshot = map.NewSnapshot();
    map.Read(snapshot);
    const TSensorAvailability found = map.Availability(snapshot);
    return {SensorAvailabilityText(found), found.WorthSampling()};
}

std::vector<std::vector<double>> TimesByCpu(const TEngineResult& result)
{
    std::vector<std::vector<double>> series;
    for (const TCpuResult& cpu : result.Cpus) {
        series.emplace_back();
        for (const TIterationRecord& record : cpu.Records)
            series.back().push_back(record.WallSeconds);
    }
    return series;
}

// Every file asked for is attempted; false when any failed.
bool WriteFiles(const TCliOptions& options, const TEngineResult& result, const TRunSummary& summary,
                const TFormatSettings& settings, std::FILE* err)
{
    return WriteRequestedFiles(
        {{options.DataFile, [&] { return DataFileColumns(TimesByCpu(result), settings); }},
         {options.JsonFile,
          [&] { return EngineJson(result, summary, CurrentMachine(), options.Engine.MinStabilityPct); }}},
        err);
}

int ExitCodeOf(const TRunSummary& summary, const TEngineResult& result, bool strict)
{
    switch (summary.Verdict) {
    case TVerdict::Fail: return ExitWrongResult;
    case TVerdict::Unstable: return strict ? ExitUnstable : 0;
    case TVerdict::Incomplete: return result.StoppedEarly ? ExitInterrupted : ExitFailure;
    case TVerdict::Pass: return 0;
    }
    return ExitFailure;
}

// What a run or a log comes to: the summary on standard output, the files, the exit code.
int Conclude(const TCliOptions& options, const TEngineResult& result, const TRunSummary& summary, std::FILE* out,
             std::FILE* err, const TFormatSettings& settings, bool logFailed)
{
    std::fputs(EngineSummaryText(result, summary, settings, options.Engine.MinStabilityPct).c_str(), out);
    std::fflush(out);
    const bool written = WriteFiles(options, result, summary, settings, err);
    const int code = ExitCodeOf(summary, result, options.Engine.Strict);
    if (code == ExitWrongResult || code == ExitInterrupted)
        return code;
    return written && !logFailed ? code : ExitFailure;
}

} // namespace

int RunEngine(const TCliOptions& options, std::FILE* out, std::FILE* err, const TFormatSettings& settings)
{
    std::unique_ptr<TBurnEngine> engine;
    std::unique_ptr<TSensorSampler> sampler;
    std::optional<TEventLog> log;
    std::optional<TPromFile> prom;
    try {
        engine = std::make_unique<TBurnEngine>(EngineSettings(options), InjectedFaultFromEnvironment());
        sampler = std::make_unique<TSensorSampler>(TSensorMap::Discover(options.Engine.SysfsRoot),
                                                   options.Engine.SampleRate);
        if (!options.Engine.LogFile.empty())
            log.emplace(options.Engine.LogFile);
        if (!options.Engine.PromFile.empty())
            prom.emplace(options.Engine.PromFile, options.Engine.MinStabilityPct, err).Start(ResultOf(*engine));
    } catch (const std::exception& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    const auto [sensorLine, sensorsReadable] = SensorLine(sampler->Map());
    Report(err, sensorLine);
    InstallInterruptHandler();
    engine->Start();
    // Sampling starts with the burn, so that idle readings do not weigh in the run's figures.
    if (sensorsReadable)
        sampler->Start();
    const TSensorSamples* samples = sensorsReadable ? &sampler->Samples() : nullptr;
    TLiveReport live(*engine, out, err, log ? &*log : nullptr, samples);
    TEngineResult started = ResultOf(*engine);
    started.SensorLine = sensorLine;
    live.Log([&](TEventLog& events) { events.Start(started, CurrentMachine()); });
    while (!engine->WaitFinished(PollSeconds)) {
        if (InterruptRequested())
            engine->RequestStop();
        live.Take(false);
        if (prom && prom->Due()) {
            const TEngineResult now = ResultOf(*engine);
            prom->Update(now, LatestSensors(samples, now));
        }
    }
    sampler->Stop();
    live.Take(true);
    TEngineResult result = ResultOf(*engine);
    result.SensorLine = sensorLine;
    if (sensorsReadable)
        AttachSensors(result, sampler->Samples());
    const TRunSummary summary = Summarise(result, options.Engine.MinStabilityPct);
    if (prom)
        prom->Finish(result, summary, LatestSensors(samples, result));
    live.Log([&](TEventLog& events) {
        for (const TCpuResult& cpu : result.Cpus)
            if (!cpu.Failure.empty())
                events.Failure(cpu.Cpu, cpu.Failure);
        events.End(result, summary);
    });
    return Conclude(options, result, summary, out, err, settings, live.LogFailed() || (prom && prom->Failed()));
}

int ReportLog(const TCliOptions& options, std::FILE* out, std::FILE* err, const TFormatSettings& settings)
{
    TEngineResult result;
    try {
        result = ReadEventLog(options.ReportFile);
    } catch (const std::exception& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    return Conclude(options, result, Summarise(result, options.Engine.MinStabilityPct), out, err, settings, false);
}

} // namespace vornex
