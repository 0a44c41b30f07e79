/*
 * Turns the news of a burn session into lines on standard output, messages and a progress bar on
 * standard error, and entries in the event log. Show takes each batch of news: it hides the bar,
 * passes the new iterations and errors to the helpers, writes the gathered lines and draws the bar
 * again unless the run is over. For a CPU the news carry index ranges, and the helpers read the
 * records themselves from the session's workers. CloseSeconds belongs after the last Show.
 */
#include "cli/LiveReport.h"

#include <algorithm>
#include <charconv>

#include "cli/IterationOutput.h"
#include "platform/Clocks.h"
#include "platform/Terminal.h"
#include "report/EngineReport.h"

namespace vornex {

namespace {

constexpr double LogSyncSeconds = 1.0;
constexpr double StatusSeconds = 5.0;
// A poll may bring millions of iterations of tens of nanoseconds: their lines go out in pieces
// of this size, never all in one buffer.
constexpr size_t LinePieceBytes = size_t{64} * 1024;

// The bar counts seconds in 32 bits: a duration beyond them shows as the most it counts.
int32_t WholeSeconds(double seconds)
{
    // The clamp comes before the cast, as a double outside the range of int32_t has no defined
    // conversion: 3e9 seconds give 2147483647.
    return static_cast<int32_t>(std::clamp(seconds, 0.0, static_cast<double>(INT32_MAX)));
}

} // namespace

// The log's seconds and the elapsed time both count from construction. log may be null; nothing is
// logged then.
TLiveReport::TLiveReport(const TBurnSession& session, TLiveLines lines, TOutputStream& out, std::FILE* err,
                         TEventLog* log, bool logIterations)
    : FSession(session),
      FLiveLines(lines),
      FStatus(StatusSeconds),
      FOut(out),
      FErr(err),
      FLog(log),
      FLogIterations(logIterations),
      FSeconds(session, MonotonicNs()),
      FBar(IsTerminal(err) ? err : nullptr),
      FStart(MonotonicSeconds())
{
}

void TLiveReport::Show(const TSessionNews& news)
{
    FBar.Hide();
    for (size_t i = 0; i < news.Cpus.size(); ++i) {
        if (FLiveLines == TLiveLines::EachIteration)
            AddLines(i, news.Cpus[i].Records);
        if (FLogIterations)
            LogIterations(i, news.Cpus[i].Sensors);
        TakeErrors(i, news.Cpus[i].Errors);
        // Tested again for each CPU, since a log that fails on the way sets FLog to null.
        if (FLog)
            FSeconds.Add(i, news.Cpus[i].Sensors, LogSecond());
    }
    if (FLog)
        FSeconds.CloseOver(MonotonicNs(), LogSecond());
    // Wrong results come before retests: TakeRetest looks its error up in FRefereeErrors, and both
    // may arrive in the same news.
    for (const TResultError& error : news.RefereeErrors)
        TakeRefereeError(error);
    for (const TRetestReport& report : news.Retests)
        TakeRetest(report);
    for (const TSignalEvent& event : news.Signals)
        Log([&](TEventLog& log) { log.Signal(event); });
    if (FLiveLines == TLiveLines::Status && !news.Over)
        FLines += FStatus.Take(FSession, news, MonotonicSeconds() - FStart);
    FOut.Write(FLines);
    FLines.clear();
    if (!news.Over)
        FBar.Show(ProgressLine(news.Done));
    if (news.Over || MonotonicSeconds() - FLastSync >= LogSyncSeconds) {
        Log([](TEventLog& log) { log.Flush(); });
        FLastSync = MonotonicSeconds();
    }
}

void TLiveReport::CloseSeconds()
{
    if (FLog)
        FSeconds.Close(LogSecond());
}

TLogSeconds::TWrite TLiveReport::LogSecond()
{
    // Writing through Log catches a failure here as anywhere else. The callback holds this and
    // must not outlive the report.
    return [this](int cpu, const TLoggedSecond& second) { Log([&](TEventLog& log) { log.Second(cpu, second); }); };
}

void TLiveReport::Message(const std::string& text)
{
    FBar.Hide();
    Report(FErr, text);
}

void TLiveReport::AddLines(size_t index, TArrived arrived)
{
    const int cpu = FSession.Worker(index).Cpu();
    const TRecordStore& records = FSession.Worker(index).Records();
    // The range is half open and counts from 0, the printed iteration from 1: CPU 3 with k = 0 and
    // 0.000123456 s gives "3 1 0.000123456".
    for (int64_t k = arrived.From; k < arrived.To; ++k) {
        char line[16];
        char* end = std::to_chars(line, line + sizeof line, cpu).ptr;
        *end++ = ' ';
        FLines.append(line, end);
        FLines += IterationLine(static_cast<int32_t>(k + 1), records[k].WallSeconds);
        if (FLines.size() >= LinePieceBytes) {
            FOut.Write(FLines);
            FLines.clear();
        }
    }
}

// An iteration goes to the log with what the sensors saw during it.
void TLiveReport::LogIterations(size_t index, TArrived arrived)
{
    const int cpu = FSession.Worker(index).Cpu();
    const TRecordStore& records = FSession.Worker(index).Records();
    for (int64_t k = arrived.From; k < arrived.To; ++k)
        Log([&](TEventLog& log) { log.Iteration(cpu, k, records[k], FSession.SensorsOf(index, k)); });
}

void TLiveReport::TakeErrors(size_t index, TArrived arrived)
{
    const TWorker& worker = FSession.Worker(index);
    // The log holds the wrong result before the screen tells it: a run killed at the FAIL
    // line still replays.
    for (int64_t k = arrived.From; k < arrived.To; ++k) {
        Log([&](TEventLog& log) { log.Error(worker.Error(k)); });
        // Only a worker's first error makes a line on the screen; later ones go to the log alone.
        if (k == 0)
            Message(FailLine(FSession.Settings(), worker.Error(0)));
        FFindings = true;
    }
}

void TLiveReport::TakeRefereeError(const TResultError& error)
{
    // Must be found out before the push_back below, or the error would match itself.
    const bool first = std::none_of(FRefereeErrors.begin(), FRefereeErrors.end(),
                                    [&](const TResultError& seen) { return seen.Cpu == error.Cpu; });
    Log([&](TEventLog& log) { log.Error(error, false); });
    if (first)
        Message(FailLine(FSession.Settings(), error));
    FRefereeErrors.push_back(error);
    FFindings = true;
}

// The retest's line names the wrong result it follows; the scope needs that CPU's place.
void TLiveReport::TakeRetest(const TRetestReport& report)
{
    // Filled in by preference: first the CPU and iteration alone, with -1 for an unknown place,
    // then what the CPU's worker knows, and last a referee error of the same CPU and iteration,
    // which replaces the rest.
    TResultError error{report.Cpu, -1, -1, report.Iteration};
    for (size_t i = 0; i < FSession.CpuCount(); ++i)
        if (FSession.Worker(i).Cpu() == report.Cpu)
            error = FirstErrorAt(FSession.Worker(i), report.Iteration);
    for (const TResultError& seen : FRefereeErrors)
        if (seen.Cpu == report.Cpu && seen.Iteration == report.Iteration)
            error = seen;
    error.Retest = report.Retest;
    Message(RetestReportLine(error));
    Log([&](TEventLog& log) { log.Retest(report); });
    FFindings = true;
}

// When no kept error belongs to the iteration, the result carries just the CPU's place and the
// iteration.
TResultError TLiveReport::FirstErrorAt(const TWorker& worker, int64_t iteration)
{
    for (int64_t k = 0; k < worker.KeptErrors(); ++k)
        if (worker.Error(k).Iteration == iteration)
            return worker.Error(k);
    return {worker.Cpu(), worker.Core(), worker.Package(), iteration};
}

std::string TLiveReport::ProgressLine(int64_t done) const
{
    const TEngineSettings& settings = FSession.Settings();
    const double elapsed = MonotonicSeconds() - FStart;
    // With a duration set the bar counts seconds, even if iterations are limited too. Otherwise
    // done covers all CPUs, so the total must as well: 1000 iterations on 8 CPUs count to 8000.
    if (settings.Iterations && !settings.DurationSeconds)
        return ProgressText(static_cast<int32_t>(std::min<int64_t>(done, INT32_MAX)),
                            static_cast<int32_t>(std::min<int64_t>(
                                *settings.Iterations * static_cast<int64_t>(settings.Cpus.size()), INT32_MAX)),
                            elapsed);
    // Without a duration the CPUs' cycles add up: 60 s on 8 CPUs count to 480 s.
    const double total
        = settings.DurationSeconds.value_or(*settings.CycleSeconds * static_cast<double>(settings.Cpus.size()));
    return ProgressText(WholeSeconds(elapsed), WholeSeconds(total), elapsed) + "  " + std::to_string(done)
        + " iterations";
}

} // namespace vornex
