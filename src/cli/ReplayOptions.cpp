/*
 * Parses a replay's command line into the reader's option set, which is filled in place and then
 * returned. The names of the options are gathered while reading and judged only afterwards,
 * because the log may come after an option it rules out. Without a log and without a request for
 * help, the burn options are then settled into the engine settings from which the replay request
 * is built.
 */
#include "cli/ReplayOptions.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "cli/OptionChecks.h"
#include "cli/OptionValues.h"

namespace vornex {

namespace {

// The options that tell the input when no log does.
bool InputOption(std::string_view name)
{
    return name == "--workload" || name == "--n" || name == "--isa" || name == "--seed" || name == "--slice"
        || name == "--size";
}

// Must run after the whole line is read, since it depends on whether a log was named. For "replay
// run.log --n 5" the log is set, so "--n" is refused and the message gives the log as the reason.
void CheckGiven(const TCliOptions& options, const std::vector<std::string_view>& given)
{
    for (const std::string_view name : given)
        if (name != "--retest" && name != "--cpu" && name != "--sysfs-root" && name != "--help"
            && (!options.Replay.LogFile.empty() || !InputOption(name)))
            throw EUsage("option '" + std::string(name) + "' does not go with 'replay"
                         + (options.Replay.LogFile.empty() ? "'" : " LOG': the log tells the input"));
}

// The input the options tell, without a log: a CPU, and a seeded kernel's seed and slice.
void SettleInput(TCliOptions& options, bool nGiven)
{
    if (!options.Replay.Cpu)
        throw EUsage("'replay' needs a log or the input and --cpu: vornex-cli replay LOG, or vornex-cli replay "
                     "--workload NAME [--n N --isa LEVEL --seed SEED --slice SLICE --size SIZE] --cpu CPU");
    // Filled in before the checks and the copy into the settings, so that both see the N the run
    // will use.
    if (!nGiven)
        options.Burn.N = options.Burn.Workload->DefaultN;
    CheckN(options.Burn);
    CheckVariant(options);
    if (IsSeeded(*options.Burn.Workload) && (!options.SeedGiven || !options.Replay.Slice))
        throw EUsage(std::string("replaying ") + options.Burn.Workload->Name
                     + " needs the run's --seed and the input's --slice");
    TEngineSettings& settings = options.Engine.Settings;
    settings.Workload = options.Burn.Workload;
    settings.N = options.Burn.N;
    // Worked out last: it reads the workload stored just above.
    settings.BufferBytes
        = BufferBytesOf(*settings.Workload, options.BufferSize, {*options.Replay.Cpu}, settings.SysfsRoot);
}

} // namespace

TCliOptions ParseReplay(TOptionReader& reader)
{
    reader.TakeWord();
    TCliOptions& options = reader.Options();
    options.Replay.Enabled = true;
    std::vector<std::string_view> given;
    while (!reader.AtEnd()) {
        // Only the first bare word is the log; a later one goes to Next() like an option.
        if (!reader.Peek().starts_with("-") && options.Replay.LogFile.empty()) {
            options.Replay.LogFile = reader.TakeWord();
            continue;
        }
        given.push_back(reader.Next().Name);
    }
    const auto has = [&](std::string_view name) { return std::find(given.begin(), given.end(), name) != given.end(); };
    CheckGiven(options, given);
    // Without "--retest" the count stays unset, which leaves the choice to the log's retests or
    // the default.
    if (has("--retest"))
        options.Replay.Runs = ReplayRunsOf(options.Engine.Settings.Retests);
    if (!options.Help && options.Replay.LogFile.empty())
        SettleInput(options, has("--n"));
    return options;
}

} // namespace vornex
