/*
 * Turns a command line into one piece of work and an exit code. RunCli parses the options, answers
 * help and version, checks the output files, and then picks a report, a replay, the multi-CPU
 * engine or, when none of these applies, the single-thread Run. Run burns first, then writes the
 * summary and the requested files, and settles the exit code last from what failed or stopped it.
 */
#include "cli/CliMain.h"

#include "burn/BufferSize.h"
#include "burn/BurnLoop.h"
#include "burn/Workloads.h"
#include "cli/ChartOutput.h"
#include "cli/CliOptions.h"
#include "cli/EngineRun.h"
#include "cli/IterationOutput.h"
#include "cli/OutputPaths.h"
#include "cli/ReplayRun.h"
#include "cli/ToolOutput.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"
#include "platform/Locale.h"
#include "platform/MachineInfo.h"
#include "platform/Terminal.h"
#include "report/BurnTexts.h"
#include "report/DataFile.h"
#include "report/JsonReport.h"

namespace vornex {

namespace {

TRunRecord Burn(const TCliOptions& options, TOutputStream& out, std::FILE* err)
{
    TStopWatch watch;
    TBurnRun burn(watch);
    burn.Begin();
    const TBurnSettings& settings = options.Burn;
    // The bar is drawn only when err is a terminal; a null pointer turns it off.
    TIterationOutput output(out, IsTerminal(err) ? err : nullptr, settings.Iterations);
    // Times are kept only when a file is asked for: a million iterations would otherwise hold at
    // least 8 MB for nothing.
    const bool keepTimes = !options.DataFile.empty() || !options.JsonFile.empty() || !options.ChartFile.empty();
    return RunWithOutput(burn, settings, keepTimes, output, InterruptRequested);
}

std::string DataText(const TRunRecord& run, const TFormatSettings& settings)
{
    std::vector<TChartPoint> points;
    points.reserve(run.Times.size());
    // Points count from 0, so the first iteration's time lies at x = 0.
    for (size_t i = 0; i < run.Times.size(); ++i)
        points.push_back({static_cast<double>(i), run.Times[i]});
    return DataFileText(points, settings);
}

// Every file asked for is attempted; false when any failed.
bool WriteFiles(const TCliOptions& options, const TRunRecord& run, const TFormatSettings& settings, std::FILE* err)
{
    // Each content is passed as a function, so no text or image is built until WriteRequestedFiles
    // calls for it.
    return WriteRequestedFiles({{options.DataFile, [&] { return DataText(run, settings); }},
                                {options.JsonFile, [&] { return RunJson(options.Burn, CurrentMachine(), run); }},
                                {options.ChartFile,
                                 [&] {
                                     // The format is taken without a test, so the chart's name
                                     // must have a known extension by the time this runs.
                                     return ChartFileBytes(ChartTitle(*options.Burn.Workload, options.Burn.N, settings),
                                                           run, settings, *ChartImageFormat(options.ChartFile));
                                 }}},
                               err);
}

// A stop by a signal wins over a file or standard output that failed, which were reported.
int Run(const TCliOptions& options, std::FILE* out, std::FILE* err, const TFormatSettings& settings)
{
    TOutputStream output(out);
    TRunRecord run;
    try {
        run = Burn(options, output, err);
    } catch (const std::exception& error) {
        // A burn that throws leaves no record, so neither the summary nor any file is written.
        Report(err, ErrorText(error));
        return ExitFailure;
    }
    output.Write(SummaryText(run.Statistics, settings));
    // The files are written before the state of standard output is looked at, so a closed pipe
    // does not cost the user the files.
    const bool written = WriteFiles(options, run, settings, err);
    if (output.Failed())
        Report(err, output.Failure());
    // SIGINT, signal 2, gives exit code 130.
    if (run.Interrupted)
        return ExitStopped(InterruptSignal());
    return written && !output.Failed() ? 0 : ExitFailure;
}

int UsageError(const EUsage& error, std::FILE* err)
{
    Report(err, error.Message());
    std::fputs("Try 'vornex-cli --help' for more information.\n", err);
    return ExitUsage;
}

// The exit code of a file that is refused before any work, or 0 when every file can be written.
int RefusedFiles(const TCliOptions& options, std::FILE* err)
{
    try {
        // A refused path counts as a bad command line and exits with 2, while a file that cannot
        // be created exits with 1.
        CheckOutputPaths(options);
    } catch (const EUsage& error) {
        return UsageError(error, err);
    } catch (const EFCreateError& error) {
        Report(err, ErrorText(error));
        return ExitFailure;
    }
    return 0;
}

} // namespace

int RunCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, const TFormatSettings& settings)
{
    TCliOptions options;
    try {
        options = ParseOptions(args);
    } catch (const EUsage& error) {
        return UsageError(error, err);
    } catch (const EMemoryShort& error) {
        Report(err, error.Message());
        return ExitFailure;
    }
    // Answered before the files are checked, so a bad output path does not keep the help from
    // showing. Help wins when both are given.
    if (options.Help || options.Version) {
        std::fputs((options.Help ? HelpText() : VersionText() + "\n").c_str(), out);
        return 0;
    }
    // Any code but 0 ends the tool here, before a burn has spent time on results it could not
    // store.
    if (const int refused = RefusedFiles(options, err))
        return refused;
    if (!options.ReportFile.empty())
        return ReportLog(options, out, err, settings);
    if (options.Replay.Enabled)
        return ReplayInput(options, out, err);
    // The engine can be on without any of its options: the parser also enables it for a seeded
    // workload and when nothing says what to burn.
    if (options.Engine.Enabled)
        return RunEngine(options, out, err, settings);
    return Run(options, out, err, settings);
}

} // namespace vornex
