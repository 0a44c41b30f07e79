/*
 * Holds the command line options as rows of one table and looks rows up in it. Five group
 * functions build the rows, OptionTable joins them once, OptionNamed finds a row by name, and
 * TOptionReader::Next calls that row's Apply. An Apply writes only to the TCliOptions it is
 * handed, so an option given twice keeps its last value. A row sees its own value alone; checks
 * that need two options wait until all are read.
 */
#include "cli/OptionTable.h"

#include <string_view>
#include <utility>
#include <vector>

#include "cli/OptionValues.h"
#include "common/Conversion.h"

namespace vornex {

namespace {

// What burns: the workload, its size and how many times.
std::vector<TOptionSpec> BurnOptions()
{
    // The fourth field is false in these rows, so they do not by themselves turn the multi-CPU
    // burn on. --n is only read as an integer here: its range depends on the workload, which may
    // come later on the command line, so CheckN compares the two afterwards.
    return {
        {"--workload", "NAME", "the workload: WORKLOADS (default DEFAULT_WORKLOAD)", false,
         [](TCliOptions& o, const std::string& v) { o.Burn.Workload = WorkloadOf(v); }},
        {"--n", "N",
         "workload size (without it, the default below), within the workload's\n"
         "range:\nWORKLOAD_NS",
         false, [](TCliOptions& o, const std::string& v) { o.Burn.N = IntegerOf(v); }},
        {"--iterations", "COUNT",
         "iterations to run, on each CPU (default DEFAULT_ITERATIONS); from 1, or from 0\n"
         "(which runs none) without the multi-CPU burn",
         false,
         [](TCliOptions& o, const std::string& v) {
             // IterationsOf runs first, so a refused count leaves both fields untouched. The flag
             // tells a typed count from the default even when the two numbers are equal.
             o.Burn.Iterations = IterationsOf(v);
             o.IterationsGiven = true;
         }},
    };
}

// The multi-CPU burn: which CPUs, for how long, on which inputs.
std::vector<TOptionSpec> EngineRunOptions()
{
    // Every row here has true in the fourth field, so --seed or --size alone already asks for the
    // multi-CPU burn. --isa and --size are kept as trimmed text, because what they may be depends
    // on the workload; CheckVariant and BufferBytesOf judge them later.
    return {
        {"--cpus", "LIST",
         "burn these logical CPUs, each with a pinned worker, and check every result:\n"
         "'all' (every CPU this process may use) or a list such as 0-3,8,10-11",
         true, [](TCliOptions& o, const std::string& v) { o.Engine.Settings.Cpus = CpusOf(v); }},
        {"--duration", "TIME",
         "end the run after TIME (90s, 30m, 12h, 2d; a bare number is seconds;\n"
         "from 0.001s to 106751d)",
         true, [](TCliOptions& o, const std::string& v) { o.Engine.Settings.DurationSeconds = SecondsOf(v); }},
        {"--cycle", "TIME",
         "one CPU at a time, each for TIME in turn, round after round until the\n"
         "duration is over (one round without --duration; a duration must give\n"
         "every CPU a turn); not with --iterations",
         true,
         [](TCliOptions& o, const std::string& v) {
             // The two fields belong together: the length of a turn and the switch that makes the
             // CPUs take turns. "--cycle 90s" sets 90.0 and true; a time under 0.001s raises in
             // SecondsOf before either is set.
             o.Engine.Settings.CycleSeconds = SecondsOf(v);
             o.Engine.Settings.OneAtATime = true;
         }},
        {"--idle", "TIME",
         "with --cycle, a pause of TIME between two turns in which no CPU burns, so\n"
         "that each turn starts from an idle machine",
         true, [](TCliOptions& o, const std::string& v) { o.Engine.Settings.IdleSeconds = SecondsOf(v); }},
        {"--seed", "SEED",
         "the seed of a seeded workload's inputs, from 0 to 9007199254740991 (default:\n"
         "a new one each run, printed in the summary, the JSON and the log)",
         true,
         [](TCliOptions& o, const std::string& v) {
             // 0 is a valid seed, so the value alone cannot show whether one was given; the flag
             // does.
             o.Engine.Settings.Seed = SeedOf(v);
             o.SeedGiven = true;
         }},
        {"--isa", "LEVEL",
         "the code path every CPU takes, for a workload that has several (default:\nthe best each CPU has)", true,
         [](TCliOptions& o, const std::string& v) { o.Engine.Settings.Variant = Trim(v); }},
        {"--size", "SIZE",
         "the buffer of each CPU for the cache and memory kernels: l1, l2 or l3 (the\n"
         "share of that cache each CPU has) or bytes with K, M or G (default: l2 for\n"
         "cache, for memory up to 256M within a quarter of the free memory)",
         true, [](TCliOptions& o, const std::string& v) { o.BufferSize = Trim(v); }},
        {"--keep-going", nullptr, "a CPU that computed a wrong result goes on instead of stopping", true,
         [](TCliOptions& o, const std::string&) { o.Engine.Settings.KeepGoing = true; }},
    };
}

// What a wrong result and the times make of the verdict.
std::vector<TOptionSpec> VerdictOptions()
{
    // Ranges are checked as the text is read: --retest from 0 to MaxRetests, --min-stability from
    // 0 to 100 with both ends allowed, --slow above 0 and finite, so "--slow 250" is accepted.
    return {
        {"--retest", "COUNT",
         "run the input of a CPU's first wrong result COUNT more times on that CPU,\n"
         "on the other threads of its core, on another core and on another package,\n"
         "for its reproduction rate and scope (0 to 128, default 10; 0 for none); with\n"
         "'replay', the runs it makes",
         true, [](TCliOptions& o, const std::string& v) { o.Engine.Settings.Retests = RetestsOf(v); }},
        {"--min-stability", "PCT",
         "below this stability (100 x p5 / p95 of a CPU's times) the verdict is\nUNSTABLE (default 97)", true,
         [](TCliOptions& o, const std::string& v) {
             o.Engine.Settings.MinStabilityPct = PercentOf(v);
             o.Engine.MinStabilityGiven = true;
         }},
        {"--slow", "PCT",
         "name a CPU slow when its median iteration lies more than PCT percent above\n"
         "the median of its peers' (the CPUs of its code path; default 10); with\n"
         "--strict a slow CPU makes a passing run UNSTABLE",
         true, [](TCliOptions& o, const std::string& v) { o.Engine.Settings.SlowPct = SlowPctOf(v); }},
        {"--strict", nullptr, "exit with code 4 when the verdict is UNSTABLE", true,
         [](TCliOptions& o, const std::string&) { o.Engine.Settings.Strict = true; }},
    };
}

// What the run writes as it goes and where it reads the machine; 'replay''s CPU and slice.
std::vector<TOptionSpec> RecordAndSourceOptions()
{
    // The fourth field is mixed here: --each-iteration, --cpu and --slice leave the multi-CPU burn
    // as it is, and the others turn it on. File and folder names are stored untrimmed.
    return {
        {"--log", "FILE",
         "append every event of the run (start, each second of each CPU summed up,\n"
         "errors, end) to FILE as JSON Lines, on disk at least once a second; one run\n"
         "at a time",
         true, [](TCliOptions& o, const std::string& v) { o.Engine.LogFile = v; }},
        {"--log-iterations", nullptr,
         "with --log, add a line per iteration of each CPU to the log (some 150 bytes\n"
         "an iteration)",
         true, [](TCliOptions& o, const std::string&) { o.Engine.LogIterations = true; }},
        {"--each-iteration", nullptr,
         "with the multi-CPU burn, print a line \"<cpu> <iteration> <seconds>\" for\n"
         "each iteration of each CPU; without it a terminal shows the progress bar,\n"
         "and elsewhere a status line per CPU comes every 5 s",
         false, [](TCliOptions& o, const std::string&) { o.Engine.EachIteration = true; }},
        {"--prom", "FILE",
         "keep FILE (a name ending in .prom) up to date with the run's figures for\n"
         "the node exporter's textfile collector: per CPU iterations, errors, last and\n"
         "median time and stability, and the verdict; rewritten whole every 5 s",
         true, [](TCliOptions& o, const std::string& v) { o.Engine.PromFile = PromFileOf(v); }},
        {"--sample-rate", "HZ",
         "read the CPUs' clocks this many times a second beside the burn, from 0.01\n"
         "to 100 (default 10);\n"
         "temperatures, power and throttle counters are read once a second",
         true, [](TCliOptions& o, const std::string& v) { o.Engine.Settings.SampleRate = RateOf(v); }},
        {"--sysfs-root", "DIR", "read the sensors and the CPU topology under DIR instead of /sys (a testing aid)", true,
         [](TCliOptions& o, const std::string& v) { o.Engine.Settings.SysfsRoot = v; }},
        {"--cpu", "CPU", "'replay' only: the CPU that runs the input (default: the one that failed)", false,
         [](TCliOptions& o, const std::string& v) { o.Replay.Cpu = OneCpuOf(v); }},
        {"--slice", "SLICE", "'replay' only: the slice of the seeded input (a FAIL line's slice=)", false,
         [](TCliOptions& o, const std::string& v) { o.Replay.Slice = SliceOf(v); }},
        {"--proc-root", "DIR",
         "read the machine check and thermal interrupt counts from DIR/interrupts\n"
         "instead of /proc/interrupts (a testing aid)",
         true, [](TCliOptions& o, const std::string& v) { o.Engine.Settings.ProcRoot = v; }},
    };
}

// The files of a run, and what the tool tells of itself.
std::vector<TOptionSpec> FileAndInfoOptions()
{
    return {
        {"--data", "FILE", "write the times as the window's data text file (a column per CPU)", false,
         [](TCliOptions& o, const std::string& v) { o.DataFile = v; }},
        {"--json", "FILE", "write settings, machine, times, statistics and verdict as JSON", false,
         [](TCliOptions& o, const std::string& v) { o.JsonFile = v; }},
        {"--chart", "FILE", "draw the window's chart as a .bmp or .png image (single-thread runs)", false,
         [](TCliOptions& o, const std::string& v) { o.ChartFile = ChartFileOf(v); }},
        {"--help", nullptr, "show this help and exit", false,
         [](TCliOptions& o, const std::string&) { o.Help = true; }},
        {"--version", nullptr, "show the version and exit", false,
         [](TCliOptions& o, const std::string&) { o.Version = true; }},
    };
}

} // namespace

std::span<const TOptionSpec> OptionTable()
{
    // The static is built on the first call, once even with several threads, and does not change
    // afterwards. The span returned here and the row pointers from OptionNamed therefore stay
    // valid; a table built anew for each call would leave them dangling.
    static const std::vector<TOptionSpec> table = [] {
        std::vector<TOptionSpec> all;
        for (const std::vector<TOptionSpec>& group :
             {BurnOptions(), EngineRunOptions(), VerdictOptions(), RecordAndSourceOptions(), FileAndInfoOptions()})
            all.insert(all.end(), group.begin(), group.end());
        return all;
    }();
    return table;
}

// Goes by the placeholder of the value, not by the option: --log and --json both have FILE and get
// "a file name". Next uses the answer to refuse blank text, which would otherwise pass for an
// option not given: CheckVariant accepts an empty variant, and CheckOutputPaths skips an empty
// name.
const char* NameNeeded(const TOptionSpec& option)
{
    constexpr std::pair<std::string_view, const char*> Names[]
        = {{"FILE", "a file name"}, {"DIR", "a folder"}, {"LEVEL", "a code path"}, {"SIZE", "a size"}};
    // Value is null for a flag and has to be tested first, because a string_view cannot be
    // compared with a null pointer.
    for (const auto& [value, needed] : Names)
        if (option.Value && value == option.Value)
            return needed;
    return nullptr;
}

// Compares the whole name, dashes included, so "--iter" does not find --iterations. The pointer
// leads into the static table, which keeps ownership of the row.
const TOptionSpec* OptionNamed(const std::string& name)
{
    for (const TOptionSpec& option : OptionTable())
        if (name == option.Name)
            return &option;
    return nullptr;
}

} // namespace vornex
