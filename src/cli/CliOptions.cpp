#include "cli/CliOptions.h"

#include <string_view>

#include "cli/OptionChecks.h"
#include "cli/OptionReader.h"
#include "cli/ReplayOptions.h"
#include "platform/Cpus.h"

namespace vornex {

namespace {

constexpr double DefaultRunSeconds = 60.0;

// Every chosen CPU gets a turn before the duration ends, or some would not burn at all.
void CheckTurns(const TEngineSettings& settings)
{
    if (!settings.CycleSeconds || !settings.DurationSeconds)
        return;
    const auto turns = static_cast<double>(settings.Cpus.size());
    if (*settings.DurationSeconds < turns * *settings.CycleSeconds + (turns - 1.0) * settings.IdleSeconds)
        throw EUsage("--duration must be at least --cycle times the number of CPUs ("
                     + std::to_string(settings.Cpus.size()) + ")"
                     + (settings.IdleSeconds > 0.0 ? " and --idle between their turns" : "")
                     + ", or some CPU gets no turn");
}

// Options that cannot go together, or that the multi-CPU burn cannot honour yet.
void CheckCombination(const TCliOptions& options)
{
    CheckVariant(options);
    if (options.Replay.Cpu || options.Replay.Slice)
        throw EUsage(std::string(options.Replay.Cpu ? "--cpu" : "--slice") + " goes with 'replay' only");
    if (options.Engine.Settings.IdleSeconds > 0.0 && !options.Engine.Settings.CycleSeconds)
        throw EUsage("--idle pauses between the turns of --cycle: give --cycle too");
    if (options.Engine.Settings.CycleSeconds && options.IterationsGiven)
        throw EUsage("--cycle gives each CPU a time, not a number of iterations: leave out --iterations");
    if (options.Engine.Enabled && options.Burn.Iterations == 0)
        throw EUsage("--iterations 0 is out of range for the multi-CPU burn: 1 to 2147483647");
    CheckTurns(options.Engine.Settings);
    if (options.Engine.LogIterations && options.Engine.LogFile.empty())
        throw EUsage("--log-iterations adds lines to the log of --log: give --log too");
    if (options.Engine.Enabled && !options.ChartFile.empty())
        throw EUsage("--chart draws single-thread runs only: leave out --cpus and the options of the "
                     "multi-CPU burn");
}

// The engine runs the burn's workload; a count of iterations limits it when given, or when no
// duration or cycle does.
void SettleEngineRun(TCliOptions& options)
{
    TEngineSettings& settings = options.Engine.Settings;
    settings.Workload = options.Burn.Workload;
    settings.N = options.Burn.N;
    if (!options.SeedGiven)
        settings.Seed = NewSeed();
    if (options.Engine.Enabled || !options.BufferSize.empty())
        settings.BufferBytes = BufferBytesOf(*settings.Workload, options.BufferSize, settings.Cpus, settings.SysfsRoot);
    if (options.IterationsGiven || (!settings.DurationSeconds && !settings.CycleSeconds))
        settings.Iterations = options.Burn.Iterations;
}

// "report FILE" with --json, --min-stability and --strict.
TCliOptions ParseReport(TOptionReader& reader)
{
    reader.TakeWord();
    TCliOptions& options = reader.Options();
    while (!reader.AtEnd()) {
        if (!reader.Peek().starts_with("-") && options.ReportFile.empty()) {
            options.ReportFile = reader.TakeWord();
            continue;
        }
        const std::string_view name = reader.Next().Name;
        if (name != "--json" && name != "--min-stability" && name != "--strict" && name != "--help")
            throw EUsage("option '" + std::string(name) + "' does not go with 'report'");
    }
    if (options.ReportFile.empty() && !options.Help)
        throw EUsage("'report' needs the event log to read: vornex-cli report FILE");
    return options;
}

// Nothing says what to burn: every CPU burns every kernel for a minute and ends with a verdict,
// which means something to a machine left alone with the tool.
void SettleDefaultRun(TCliOptions& options)
{
    options.Burn.Workload = WorkloadNamed("all");
    options.Engine.Enabled = true;
    options.Engine.Settings.DurationSeconds = DefaultRunSeconds;
}

// A burn, on one thread or with the multi-CPU burn.
TCliOptions ParseBurn(TOptionReader& reader)
{
    TCliOptions& options = reader.Options();
    bool runChosen = false;
    bool nGiven = false;
    bool cpusGiven = false;
    while (!reader.AtEnd()) {
        const TOptionSpec& option = reader.Next();
        runChosen = runChosen || std::string_view(option.Name) != "--each-iteration";
        nGiven = nGiven || std::string_view(option.Name) == "--n";
        cpusGiven = cpusGiven || std::string_view(option.Name) == "--cpus";
        options.Engine.Enabled = options.Engine.Enabled || option.Engine;
    }
    if (!runChosen)
        SettleDefaultRun(options);
    if (!nGiven)
        options.Burn.N = options.Burn.Workload->DefaultN;
    // A seeded workload's results are checked against other CPUs: it always burns as many.
    options.Engine.Enabled = options.Engine.Enabled || IsSeeded(*options.Burn.Workload);
    if (options.Engine.Enabled && !cpusGiven)
        options.Engine.Settings.Cpus = AllowedCpus();
    CheckN(options.Burn);
    CheckCombination(options);
    SettleEngineRun(options);
    return options;
}

} // namespace

TCliOptions ParseOptions(const std::vector<std::string>& args)
{
    TOptionReader reader(args);
    if (!args.empty() && args.front() == "report")
        return ParseReport(reader);
    if (!args.empty() && args.front() == "replay")
        return ParseReplay(reader);
    return ParseBurn(reader);
}

} // namespace vornex
