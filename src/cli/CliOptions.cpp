#include "cli/CliOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "burn/BufferSize.h"
#include "burn/CpuList.h"
#include "burn/Retest.h"
#include "burn/SensorSampler.h"
#include "cli/ChartOutput.h"
#include "common/Conversion.h"
#include "common/Duration.h"
#include "common/Version.h"
#include "platform/Cpus.h"
#include "report/ImageFormat.h"

namespace vornex {

namespace {

struct TArgument {
    std::string Name;
    std::optional<std::string> Value;
};

// "--name=value" carries its value; "--name value" takes the next argument.
TArgument Split(const std::string& arg)
{
    const size_t equals = arg.find('=');
    if (equals == std::string::npos)
        return {arg, std::nullopt};
    return {arg.substr(0, equals), arg.substr(equals + 1)};
}

// The window converts the trimmed text and shows that text in its message; a number too large
// for it is called so.
int32_t IntegerOf(const std::string& text)
{
    const std::string trimmed = Trim(text);
    try {
        return StrToInt(trimmed);
    } catch (const EConvertError& error) {
        if (IsIntegerText(trimmed))
            throw EUsage("'" + trimmed + "' is too " + (trimmed.starts_with('-') ? "small" : "large")
                         + " a number (whole numbers go from -2147483648 to 2147483647)");
        throw EUsage(error.Message());
    }
}

// The window's gauge refuses a negative count as its maximum.
int32_t IterationsOf(const std::string& text)
{
    const int32_t count = IntegerOf(text);
    if (count < 0)
        throw EUsage("Value must be between 1 and 2147483647");
    return count;
}

const TWorkload* WorkloadOf(const std::string& text)
{
    if (const TWorkload* workload = WorkloadNamed(text))
        return workload;
    throw EUsage("unknown workload '" + text + "' (choose " + WorkloadNameList() + ")");
}

// Every run checks its n: one outside the workload's range burns nothing, or has no answer to check
// against. (The window's own run takes any n and fails as it fails.)
void CheckN(const TBurnSettings& burn)
{
    const TWorkload& workload = *burn.Workload;
    if (!NInRange(workload, burn.N))
        throw EUsage("--n " + std::to_string(burn.N) + " is out of range for " + workload.Name + ": "
                     + NRangeText(workload));
}

std::string ChartFileOf(const std::string& text)
{
    if (!ChartsSupported())
        throw EUsage("this vornex-cli was built without chart support");
    if (!ChartImageFormat(text))
        throw EUsage("chart file '" + text + "' must end in .bmp or .png");
    return text;
}

std::vector<int> CpusOf(const std::string& text)
{
    try {
        return ParseCpuList(text, AllowedCpus(), ConfiguredCpuCount());
    } catch (const EConvertError& error) {
        throw EUsage(error.Message());
    }
}

// Anything shorter is a slip of the unit: turns that short would hand the CPUs over faster than the
// scheduler switches threads.
constexpr double ShortestTime = 0.001;

double SecondsOf(const std::string& text)
{
    double seconds = 0.0;
    try {
        seconds = ParseDuration(text);
    } catch (const EConvertError& error) {
        throw EUsage(error.Message());
    }
    if (seconds < ShortestTime)
        throw EUsage("'" + Trim(text) + "' is too short a duration (the shortest is 0.001s)");
    return seconds;
}

// The textfile collector reads only files named so; any other name would never be scraped.
std::string PromFileOf(const std::string& text)
{
    if (!text.ends_with(".prom"))
        throw EUsage("metrics file '" + text + "' must end in .prom, the only files the node exporter reads");
    return text;
}

double PercentOf(const std::string& text)
{
    const std::string trimmed = Trim(text);
    double value = 0.0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size() || !(value >= 0.0)
        || value > 100.0)
        throw EUsage("'" + text + "' is not a percentage from 0 to 100");
    return value;
}

// How far a CPU may lag its peers: any amount above none, also several times their time.
double SlowPctOf(const std::string& text)
{
    const std::string trimmed = Trim(text);
    double value = 0.0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size() || !(value > 0.0)
        || !std::isfinite(value))
        throw EUsage("'" + text + "' is not a percentage above 0");
    return value;
}

// Faster, and reading the sensors would keep the sampler's thread busy beside the workers; slower,
// and an iteration waits minutes for its sensors.
double RateOf(const std::string& text)
{
    const std::string trimmed = Trim(text);
    double value = 0.0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size() || !(value >= MinSampleRate)
        || value > MaxSampleRate)
        throw EUsage("'" + text + "' is not a sample rate from 0.01 to 100 a second");
    return value;
}

// One option: its name, the name of its value (none for a flag), its help, and what it does.
uint64_t SeedOf(const std::string& text)
{
    const std::string trimmed = Trim(text);
    uint64_t seed = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), seed);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size() || seed > MaxSeed)
        throw EUsage("'" + text + "' is not a seed from 0 to " + std::to_string(MaxSeed));
    return seed;
}

int RetestsOf(const std::string& text)
{
    const int32_t count = IntegerOf(text);
    if (count < 0 || count > MaxRetests)
        throw EUsage("--retest " + Trim(text) + " is out of range: 0 (no retest) to " + std::to_string(MaxRetests));
    return count;
}

// A replay that made no run would say nothing.
int ReplayRunsOf(int retests)
{
    if (retests == 0)
        throw EUsage("--retest 0 makes no run: 'replay' makes 1 to " + std::to_string(MaxRetests));
    return retests;
}

int OneCpuOf(const std::string& text)
{
    const std::vector<int> cpus = CpusOf(text);
    if (cpus.size() != 1)
        throw EUsage("--cpu takes one CPU, not '" + Trim(text) + "'");
    return cpus.front();
}

int64_t SliceOf(const std::string& text)
{
    const std::string trimmed = Trim(text);
    int64_t slice = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), slice);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size() || slice < 0)
        throw EUsage("'" + text + "' is not a slice (a whole number from 0)");
    return slice;
}

struct TOptionSpec {
    const char* Name;
    const char* Value;
    const char* Help;
    bool Engine;
    std::function<void(TCliOptions& options, const std::string& value)> Apply;
};

const std::vector<TOptionSpec>& OptionTable()
{
    static const std::vector<TOptionSpec> table{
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
             o.Burn.Iterations = IterationsOf(v);
             o.IterationsGiven = true;
         }},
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
        {"--log", "FILE",
         "append every event of the run (start, each iteration of each CPU, errors,\n"
         "end) to FILE as JSON Lines, on disk at least once a second; one run at a time",
         true, [](TCliOptions& o, const std::string& v) { o.Engine.LogFile = v; }},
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
    return table;
}

// What an option whose value is a name needs, for the message when it is empty; nothing for a
// number, a time or a list, which say so in their own words.
const char* NameNeeded(const TOptionSpec& option)
{
    constexpr std::pair<std::string_view, const char*> Names[]
        = {{"FILE", "a file name"}, {"DIR", "a folder"}, {"LEVEL", "a code path"}, {"SIZE", "a size"}};
    for (const auto& [value, needed] : Names)
        if (option.Value && value == option.Value)
            return needed;
    return nullptr;
}

const TOptionSpec* OptionNamed(const std::string& name)
{
    for (const TOptionSpec& option : OptionTable())
        if (name == option.Name)
            return &option;
    return nullptr;
}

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

void CheckVariant(const TCliOptions& options)
{
    const std::string& variant = options.Engine.Settings.Variant;
    const std::span<const char* const> variants = options.Burn.Workload->Variants;
    if (variant.empty() || std::find(variants.begin(), variants.end(), variant) != variants.end())
        return;
    if (variants.empty())
        throw EUsage(std::string("--isa: ") + options.Burn.Workload->Name + " has one code path only");
    std::string names;
    for (const char* name : variants)
        names += (names.empty() ? "" : ", ") + std::string(name);
    throw EUsage("--isa " + variant + " is not a code path of " + options.Burn.Workload->Name + ": " + names);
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
    if (options.Engine.Enabled && !options.ChartFile.empty())
        throw EUsage("--chart draws single-thread runs only: leave out --cpus and the options of the "
                     "multi-CPU burn");
}

// A --size that cannot be read is a bad command line; memory that the run cannot have is not.
uint64_t BufferBytesOf(const TWorkload& workload, const std::string& size, const std::vector<int>& cpus,
                       const std::string& sysfsRoot)
{
    try {
        return BufferBytesFor(workload, size, cpus, sysfsRoot);
    } catch (const EMemoryShort&) {
        throw;
    } catch (const Exception& e) {
        throw EUsage("--size: " + e.Message());
    }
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

class TParser {
public:
    explicit TParser(const std::vector<std::string>& args) : FArgs(args) {}

    TCliOptions Parse()
    {
        if (!FArgs.empty() && FArgs.front() == "report")
            return ParseReport();
        if (!FArgs.empty() && FArgs.front() == "replay")
            return ParseReplay();
        bool nGiven = false;
        bool cpusGiven = false;
        while (FNext < FArgs.size()) {
            const TOptionSpec& option = Next();
            nGiven = nGiven || std::string_view(option.Name) == "--n";
            cpusGiven = cpusGiven || std::string_view(option.Name) == "--cpus";
            FOptions.Engine.Enabled = FOptions.Engine.Enabled || option.Engine;
        }
        if (!nGiven)
            FOptions.Burn.N = FOptions.Burn.Workload->DefaultN;
        // A seeded workload's results are checked against other CPUs: it always burns as many.
        FOptions.Engine.Enabled = FOptions.Engine.Enabled || IsSeeded(*FOptions.Burn.Workload);
        if (FOptions.Engine.Enabled && !cpusGiven)
            FOptions.Engine.Settings.Cpus = AllowedCpus();
        CheckN(FOptions.Burn);
        CheckCombination(FOptions);
        SettleEngineRun(FOptions);
        return FOptions;
    }

private:
    // "report FILE" with --json, --min-stability and --strict.
    TCliOptions ParseReport()
    {
        ++FNext;
        while (FNext < FArgs.size()) {
            if (!FArgs[FNext].starts_with("-") && FOptions.ReportFile.empty()) {
                FOptions.ReportFile = FArgs[FNext++];
                continue;
            }
            const TOptionSpec& option = Next();
            const std::string_view name = option.Name;
            if (name != "--json" && name != "--min-stability" && name != "--strict" && name != "--help")
                throw EUsage("option '" + std::string(name) + "' does not go with 'report'");
        }
        if (FOptions.ReportFile.empty() && !FOptions.Help)
            throw EUsage("'report' needs the event log to read: vornex-cli report FILE");
        return FOptions;
    }

    // "replay LOG" or "replay --workload ... --cpu CPU", with --retest for the runs it makes.
    TCliOptions ParseReplay()
    {
        ++FNext;
        FOptions.Replay.Enabled = true;
        std::vector<std::string_view> given;
        while (FNext < FArgs.size()) {
            if (!FArgs[FNext].starts_with("-") && FOptions.Replay.LogFile.empty()) {
                FOptions.Replay.LogFile = FArgs[FNext++];
                continue;
            }
            given.push_back(Next().Name);
        }
        const auto has
            = [&](std::string_view name) { return std::find(given.begin(), given.end(), name) != given.end(); };
        for (const std::string_view name : given)
            if (name != "--retest" && name != "--cpu" && name != "--sysfs-root" && name != "--help"
                && (!FOptions.Replay.LogFile.empty() || !InputOption(name)))
                throw EUsage("option '" + std::string(name) + "' does not go with 'replay"
                             + (FOptions.Replay.LogFile.empty() ? "'" : " LOG': the log tells the input"));
        if (has("--retest"))
            FOptions.Replay.Runs = ReplayRunsOf(FOptions.Engine.Settings.Retests);
        if (FOptions.Help || !FOptions.Replay.LogFile.empty())
            return FOptions;
        if (!FOptions.Replay.Cpu)
            throw EUsage("'replay' needs a log or the input and --cpu: vornex-cli replay LOG, or vornex-cli replay "
                         "--workload NAME [--n N --isa LEVEL --seed SEED --slice SLICE --size SIZE] --cpu CPU");
        if (!has("--n"))
            FOptions.Burn.N = FOptions.Burn.Workload->DefaultN;
        CheckN(FOptions.Burn);
        CheckVariant(FOptions);
        if (IsSeeded(*FOptions.Burn.Workload) && (!FOptions.SeedGiven || !FOptions.Replay.Slice))
            throw EUsage(std::string("replaying ") + FOptions.Burn.Workload->Name
                         + " needs the run's --seed and the input's --slice");
        TEngineSettings& settings = FOptions.Engine.Settings;
        settings.Workload = FOptions.Burn.Workload;
        settings.N = FOptions.Burn.N;
        settings.BufferBytes
            = BufferBytesOf(*settings.Workload, FOptions.BufferSize, {*FOptions.Replay.Cpu}, settings.SysfsRoot);
        return FOptions;
    }

    static bool InputOption(std::string_view name)
    {
        return name == "--workload" || name == "--n" || name == "--isa" || name == "--seed" || name == "--slice"
            || name == "--size";
    }

    const TOptionSpec& Next()
    {
        const TArgument arg = Split(FArgs[FNext++]);
        const TOptionSpec* option = OptionNamed(arg.Name);
        if (!option) {
            if (arg.Name.starts_with("-") && arg.Name != "-")
                throw EUsage("unrecognized option '" + arg.Name + "'");
            throw EUsage("unexpected argument '" + arg.Name + "'");
        }
        if (!option->Value && arg.Value)
            throw EUsage("option '" + arg.Name + "' doesn't allow an argument");
        const std::string value = option->Value ? ValueOf(arg) : std::string();
        if (const char* needed = NameNeeded(*option); needed && Trim(value).empty())
            throw EUsage("option '" + arg.Name + "' requires " + needed);
        option->Apply(FOptions, value);
        return *option;
    }

    std::string ValueOf(const TArgument& arg)
    {
        if (arg.Value)
            return *arg.Value;
        if (FNext == FArgs.size())
            throw EUsage("option '" + arg.Name + "' requires an argument");
        return FArgs[FNext++];
    }

    const std::vector<std::string>& FArgs;
    size_t FNext = 0;
    TCliOptions FOptions;
};

// A line per workload: "  fibonacci 40: the argument, 1 to 46".
std::string WorkloadNs()
{
    std::string text;
    for (const TWorkload* workload : Workloads())
        text += (text.empty() ? "  " : "\n  ") + std::string(workload->Name) + " " + std::to_string(workload->DefaultN)
            + ": " + workload->NMeaning + ", " + NRangeText(*workload);
    return text;
}

void ReplaceAll(std::string& text, std::string_view name, const std::string& value)
{
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
}

std::string OptionHelp(const TOptionSpec& option)
{
    std::string head = std::string("  ") + option.Name;
    if (option.Value)
        head.append(" ").append(option.Value);
    std::string help = option.Help;
    ReplaceAll(help, "DEFAULT_WORKLOAD", DefaultWorkload().Name);
    ReplaceAll(help, "WORKLOAD_NS", WorkloadNs());
    ReplaceAll(help, "WORKLOADS", WorkloadNameList());
    ReplaceAll(help, "DEFAULT_ITERATIONS", std::to_string(DefaultIterations));
    constexpr size_t Column = 24;
    head += head.size() < Column ? std::string(Column - head.size(), ' ') : "\n" + std::string(Column, ' ');
    ReplaceAll(help, "\n", "\n" + std::string(Column, ' '));
    return head + help + "\n";
}

} // namespace

TCliOptions ParseOptions(const std::vector<std::string>& args)
{
    return TParser(args).Parse();
}

std::string VersionText()
{
    return std::string("vornex-cli ") + VornexVersion;
}

std::string HelpText()
{
    std::string options;
    for (const TOptionSpec& option : OptionTable())
        options += OptionHelp(option);
    return "Usage: vornex-cli [OPTION]...\n"
           "       vornex-cli report FILE [--json FILE] [--min-stability PCT] [--strict]\n"
           "       vornex-cli replay LOG [--cpu CPU] [--retest COUNT]\n"
           "       vornex-cli replay --workload NAME [--n N] [--isa LEVEL] [--seed SEED]\n"
           "                         [--slice SLICE] [--size SIZE] --cpu CPU [--retest COUNT]\n"
           "Burns a processor in: runs a workload back to back, times every iteration and\n"
           "prints each time, the total, the average and the largest and smallest times.\n"
           "With --cpus (or any option of the multi-CPU burn: --duration, --cycle, --idle,\n"
           "--keep-going, --retest, --min-stability, --slow, --strict, --log, --prom)\n"
           "every chosen CPU burns with a pinned worker, every result is checked against an\n"
           "answer computed before the run, and the run ends with statistics per CPU and a\n"
           "verdict: PASS, UNSTABLE, FAIL or INCOMPLETE. 'report' reads a --log file back,\n"
           "also one cut short by a crash: a line per run when it holds several, then the\n"
           "last run's summary and verdict. 'replay' runs the input of a wrong result again\n"
           "on one CPU, as a FAIL line's command or a log's first wrong result tells it, and\n"
           "says whether the mismatch comes back (exit 3) or not (exit 0).\n"
           "\n"
        + options
        + "\n"
          "Standard output gets one line per iteration, \"<iteration> <seconds>\" (with\n"
          "--cpus \"<cpu> <iteration> <seconds>\"; seconds with nine decimals and a point),\n"
          "then the total, the average and the largest and smallest times in the window's\n"
          "wording and the locale's separators, and with --cpus a line per CPU and the\n"
          "verdict. A CPU's first wrong result goes at once to standard error as one line:\n"
          "\"vornex-cli: FAIL cpu=7 core=3 package=0 workload=whetstone n=50000\n"
          "iteration=1234 expected=<hex> got=<hex> module=7\". While standard error is a\n"
          "terminal it shows a progress bar.\n"
          "\n"
          "Ctrl-C, SIGTERM and SIGHUP stop after the current iteration (of each CPU), still\n"
          "print the summary and write the files; a second signal ends at once.\n"
          "\n"
          "Every output file is checked before any work: its folder must exist and be\n"
          "writable, and no two outputs (nor an output and the log 'report' reads) may be\n"
          "one file, also through a link. A regular file, also one a link leads to, is\n"
          "replaced only once complete; a device or a FIFO is written where it is.\n"
          "\n"
          "Exit status: 0 done (PASS, or UNSTABLE without --strict); 1 the workload, a file\n"
          "or standard output failed, or a CPU could not burn; 2 bad command line, or two\n"
          "outputs that are one file; 3 FAIL: a wrong result; 4 UNSTABLE with --strict;\n"
          "128 + the signal's number when one stopped the run (130 Ctrl-C, 143 SIGTERM,\n"
          "129 SIGHUP). 'report' exits as the last run would have, and with 1 for a log\n"
          "whose last run never ended or a file that is no log of vornex-cli.\n";
}

} // namespace vornex
