#include "cli/EngineRun.h"

#include <memory>
#include <optional>
#include <vector>

#include "burn/BurnSession.h"
#include "cli/LiveReport.h"
#include "cli/PromFile.h"
#include "cli/Stoppable.h"
#include "cli/ToolOutput.h"
#include "platform/Cpus.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"
#include "platform/MachineInfo.h"
#include "platform/Terminal.h"
#include "report/DataFile.h"
#include "report/EngineReport.h"
#include "report/EventLog.h"
#include "report/EventLogReader.h"
#include "report/SensorTexts.h"

namespace vornex {

namespace {

constexpr double PollSeconds = 0.1;

std::vector<TPromCpuSensors> PromSensors(const TBurnSession& session)
{
    std::vector<TPromCpuSensors> sensors;
    for (const std::optional<TCpuSensorSample>& sample : session.LatestSensors())
        sensors.push_back(sample ? TPromCpuSensors{sample->ClockMHz, sample->TemperatureC} : TPromCpuSensors{});
    return sensors;
}

// Every file asked for is attempted; false when any failed.
bool WriteFiles(const TCliOptions& options, const TEngineResult& result, const TRunSummary& summary,
                const TMachineInfo& machine, const TFormatSettings& settings, std::FILE* err)
{
    return WriteRequestedFiles({{options.DataFile, [&] { return DataFileColumns(WallTimesByCpu(result), settings); }},
                                {options.JsonFile, [&] { return EngineJson(result, summary, machine); }}},
                               err);
}

int ExitCodeOf(const TRunSummary& summary, const TEngineResult& result, int stopCode)
{
    switch (summary.Verdict) {
    case TVerdict::Fail: return ExitWrongResult;
    case TVerdict::Unstable: return result.Settings.Strict ? ExitUnstable : 0;
    case TVerdict::Incomplete: return result.StoppedEarly ? stopCode : ExitFailure;
    case TVerdict::Pass: return 0;
    }
    return ExitFailure;
}

// How a run or a log ended, beside its result: what failed on the way and, for a run stopped
// early, its exit code.
struct TEnding {
    bool LogFailed = false;
    int StopCode = ExitStopped(0);
};

// What a run or a log comes to: its summary text on standard output, the files, the exit code.
// FAIL wins, then a stop by a signal, then a file or standard output that failed.
int Conclude(const TCliOptions& options, const TEngineResult& result, const TRunSummary& summary,
             const std::string& text, const TMachineInfo& machine, TOutputStream& out, std::FILE* err,
             const TFormatSettings& settings, const TEnding& ending)
{
    out.Write(text);
    const bool written = WriteFiles(options, result, summary, machine, settings, err);
    // The verdict would be lost with the summary: it goes with the message.
    if (out.Failed())
        Report(err, out.Failure() + "; " + VerdictLine(summary, result, settings));
    const int code = ExitCodeOf(summary, result, ending.StopCode);
    if (code == ExitWrongResult || code == ending.StopCode)
        return code;
    return written && !ending.LogFailed && !out.Failed() ? code : ExitFailure;
}

// The set-up (reference passes, buffers filled) may take long: a signal meanwhile stops it as it
// stops the burn, and one that came before it began stops the run before its first iteration.
void StartStoppable(TBurnSession& session)
{
    if (InterruptRequested())
        session.RequestStop();
    RunStoppable([&session] { session.Start(); }, [&session] { session.RequestStop(); });
}

// Shows the run's news until it is over, keeps the metrics up to date and passes a stop signal on.
void Follow(TBurnSession& session, TLiveReport& live, std::optional<TPromFile>& prom)
{
    for (bool over = false; !over;) {
        session.WaitOver(PollSeconds);
        if (InterruptRequested())
            session.RequestStop();
        const TSessionNews& news = session.Take();
        over = news.Over;
        live.Show(news);
        if (!over && prom && (live.TakeFindings() || prom->Due()))
            prom->Update(session.Snapshot(), PromSensors(session));
    }
}

// Lines per iteration on request only: a long run of short iterations would print millions. A
// terminal has the progress bar; a pipe or a file, or a terminal without the bar, status lines.
TLiveLines LiveLinesOf(const TCliOptions& options, std::FILE* out, std::FILE* err)
{
    if (options.Engine.EachIteration)
        return TLiveLines::EachIteration;
    return IsTerminal(out) && IsTerminal(err) ? TLiveLines::None : TLiveLines::Status;
}

struct TEngineParts {
    std::unique_ptr<TBurnSession> Session;
    std::optional<TEventLog> Log;
    std::unique_ptr<TLiveReport> Live;
    std::optional<TPromFile> Prom;
};

void CreateParts(TEngineParts& parts, const TCliOptions& options, const std::optional<TInjectedFault>& fault,
                 TLiveLines lines, TOutputStream& output, std::FILE* err)
{
    parts.Session = std::make_unique<TBurnSession>(options.Engine.Settings, fault);
    if (!options.Engine.LogFile.empty())
        parts.Log.emplace(options.Engine.LogFile);
    parts.Live = std::make_unique<TLiveReport>(*parts.Session, lines, output, err, parts.Log ? &*parts.Log : nullptr,
                                               options.Engine.LogIterations);
    if (!options.Engine.PromFile.empty())
        parts.Prom
            .emplace(options.Engine.PromFile,
                     [live = parts.Live.get()](const std::string& message) { live->Message(message); })
            .Start(parts.Session->Snapshot());
}

void LogEnd(TLiveReport& live, const TRunOutcome& outcome)
{
    live.Log([&](TEventLog& events) {
        for (const TCpuResult& cpu : outcome.Result.Cpus)
            if (!cpu.Failure.empty())
                events.Failure(cpu.Cpu, cpu.Failure);
        events.End(outcome.Result, outcome.Summary);
    });
}

int BurnAndConclude(TEngineParts& parts, const TCliOptions& options, TOutputStream& output, std::FILE* out,
                    std::FILE* err, const TFormatSettings& settings)
{
    TBurnSession& session = *parts.Session;
    parts.Live->Log([&](TEventLog& events) { events.Start(session.Snapshot(), CurrentMachine()); });
    Follow(session, *parts.Live, parts.Prom);
    const TRunOutcome outcome = session.Finish();
    parts.Live->Show(session.Take());
    parts.Live->CloseSeconds();
    if (parts.Prom)
        parts.Prom->Finish(outcome.Result, outcome.Summary, PromSensors(session));
    LogEnd(*parts.Live, outcome);
    const bool outputFailed = parts.Live->LogFailed() || (parts.Prom && parts.Prom->Failed());
    const int code = Conclude(options, outcome.Result, outcome.Summary,
                              EngineSummaryText(outcome.Result, outcome.Summary, settings), CurrentMachine(), output,
                              err, settings, {outputFailed, ExitStopped(InterruptSignal())});
    // A stop leaves a reference pass running that nothing cuts short (one iteration of the
    // workload, seconds for a large n): with every output written, the tool need not wait for it.
    if (InterruptRequested() && !session.RefereeIdle())
        EndProcessNow(code, out, err);
    return code;
}

} // namespace

int RunEngine(const TCliOptions& options, std::FILE* out, std::FILE* err, const TFormatSettings& settings)
{
    std::optional<TInjectedFault> fault;
    try {
        fault = InjectedFaultFromEnvironment(AllowedCpus());
    } catch (const std::exception& error) {
        Report(err, error.what());
        return ExitUsage;
    }
    TOutputStream output(out);
    TEngineParts parts;
    try {
        CreateParts(parts, options, fault, LiveLinesOf(options, out, err), output, err);
        Report(err, SensorAvailabilityText(parts.Session->SensorsFound()));
        StartStoppable(*parts.Session);
    } catch (const std::exception& error) {
        Report(err, ErrorText(error));
        return ExitFailure;
    }
    return BurnAndConclude(parts, options, output, out, err, settings);
}

int ReportLog(const TCliOptions& options, std::FILE* out, std::FILE* err, const TFormatSettings& settings)
{
    TEventLogContents log;
    try {
        log = ReadEventLog(options.ReportFile,
                           options.Engine.MinStabilityGiven ? std::optional(options.Engine.Settings.MinStabilityPct)
                                                            : std::nullopt);
    } catch (const std::exception& error) {
        Report(err, ErrorText(error));
        return ExitFailure;
    }
    log.Last.Settings.Strict = log.Last.Settings.Strict || options.Engine.Settings.Strict;
    const TRunSummary summary = Summarise(log.Last);
    TOutputStream output(out);
    return Conclude(options, log.Last, summary, LogReportText(log, summary, settings), log.Machine, output, err,
                    settings, {});
}

} // namespace vornex
