#include "cli/EngineRun.h"

#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "burn/EngineResult.h"
#include "cli/IterationOutput.h"
#include "cli/ProgressBar.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"
#include "platform/MachineInfo.h"
#include "platform/Terminal.h"
#include "report/DataFile.h"
#include "report/EngineReport.h"
#include "report/EventLog.h"

namespace vornex {

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitInterrupted = 130;
constexpr double PollSeconds = 0.1;
constexpr double LogSyncSeconds = 1.0;

void Report(std::FILE* err, const std::string& message)
{
    std::fprintf(err, "vornex-cli: %s\n", message.c_str());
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
    if (options.IterationsGiven || (!settings.DurationSeconds && !settings.CycleSeconds))
        settings.Iterations = options.Burn.Iterations;
    return settings;
}

// The CPUs' progress as it arrives: iteration lines, first errors, the log and the bar.
class TLiveReport {
public:
    TLiveReport(const TBurnEngine& engine, std::FILE* out, std::FILE* err, TEventLog* log)
        : FEngine(engine),
          FOut(out),
          FErr(err),
          FLog(log),
          FBar(IsTerminal(err) ? err : nullptr),
          FSeen(engine.WorkerCount(), 0),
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
            Log([&](TEventLog& log) { log.Iteration(cpu, seen); });
            ++FDone;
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
    TProgressBar FBar;
    TEngineResult FResult;
    std::vector<int64_t> FSeen;
    std::vector<int64_t> FErrorsSeen;
    std::string FLines;
    int64_t FDone = 0;
    double FStart;
    double FLastSync = 0.0;
    bool FLogFailed = false;
};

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
    bool written = true;
    const auto write = [&](const std::string& fileName, const auto& contents) {
        if (fileName.empty())
            return;
        try {
            WriteFileReplacing(fileName, contents());
        } catch (const std::exception& error) {
            Report(err, error.what());
            written = false;
        }
    };
    write(options.DataFile, [&] { return DataFileColumns(TimesByCpu(result), settings); });
    write(options.JsonFile,
          [&] { return EngineJson(result, summary, CurrentMachine(), options.Engine.MinStabilityPct); });
    return written;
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
    std::optional<TEventLog> log;
    try {
        engine = std::make_unique<TBurnEngine>(EngineSettings(options), InjectedFaultFromEnvironment());
        if (!options.Engine.LogFile.empty())
            log.emplace(options.Engine.LogFile);
    } catch (const std::exception& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    InstallInterruptHandler();
    engine->Start();
    TLiveReport live(*engine, out, err, log ? &*log : nullptr);
    live.Log([&](TEventLog& events) { events.Start(ResultOf(*engine), CurrentMachine()); });
    while (!engine->WaitFinished(PollSeconds)) {
        if (InterruptRequested())
            engine->RequestStop();
        live.Take(false);
    }
    live.Take(true);
    const TEngineResult result = ResultOf(*engine);
    const TRunSummary summary = Summarise(result, options.Engine.MinStabilityPct);
    live.Log([&](TEventLog& events) {
        for (const TCpuResult& cpu : result.Cpus)
            if (!cpu.Failure.empty())
                events.Failure(cpu.Cpu, cpu.Failure);
        events.End(result, summary);
    });
    return Conclude(options, result, summary, out, err, settings, live.LogFailed());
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
