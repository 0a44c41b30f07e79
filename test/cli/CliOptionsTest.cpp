/*
 * Checks how the command line becomes options, and what the user sees when it is refused. Some
 * tests call ParseOptions and look at the returned TCliOptions; others run the tool through
 * RunTool and compare its exit code, standard output and standard error. Two tables, one of
 * accepted and one of refused command lines, feed parameterized tests, so a new case is normally a
 * new row. Expected values that depend on the machine or the build are worked out at run time from
 * AllowedCpus, ConfiguredCpuCount and ChartsSupported.
 */
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "burn/CpuList.h"
#include "burn/Workloads.h"
#include "cli/ChartOutput.h"
#include "cli/CliOptions.h"
#include "platform/Cpus.h"

using namespace vornex;

namespace {

using TArgs = std::vector<std::string>;

// One accepted command line and the three burn settings it must give. Name becomes part of the
// test's name, so GoogleTest needs it unique in the table and made of letters, digits and
// underscores. Args leaves out the program name.
struct TGoodCase {
    const char* Name;
    TArgs Args;
    // Compared by address, so it has to point at the registered workload itself; a copy with equal
    // contents would fail.
    const TWorkload* Workload;
    int32_t N;
    int32_t Iterations;
};

class GoodOptions : public ::testing::TestWithParam<TGoodCase> {};

TEST_P(GoodOptions, AreRead)
{
    // All three settings are checked for every row, so a row that gives one option also pins the
    // defaults of the others: with only --workload whetstone, N must be 50000 and Iterations 25.
    const TCliOptions options = ParseOptions(GetParam().Args);
    EXPECT_EQ(options.Burn.Workload, GetParam().Workload);
    EXPECT_EQ(options.Burn.N, GetParam().N);
    EXPECT_EQ(options.Burn.Iterations, GetParam().Iterations);
}

// NBeforeWorkloadStays guards the order of options: --n 7 must survive a later --workload pi,
// whose default of 5000 applies only when no n was given. Numbers may be hexadecimal with $ or 0x,
// so $10 is 16 and 0x20 is 32. Zero iterations pass here, but the table of refused lines rejects
// them once --cpus selects the multi-CPU burn. The fibonacci row sits on the upper limit: the 46th
// number, 1836311903, fits in a signed 32-bit integer and the 47th, 2971215073, does not.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodOptions,
    ::testing::Values(
        TGoodCase{"WindowDefaults", {"--workload", "whetstone"}, &RegisteredWorkload("whetstone"), 50000, 25},
        TGoodCase{"FibonacciDefaultN", {"--workload", "fibonacci"}, &RegisteredWorkload("fibonacci"), 40, 25},
        TGoodCase{"PiDefaultN", {"--workload=pi"}, &RegisteredWorkload("pi"), 5000, 25},
        TGoodCase{"NBeforeWorkloadStays", {"--n", "7", "--workload", "pi"}, &RegisteredWorkload("pi"), 7, 25},
        TGoodCase{"EqualsForm", {"--n=30", "--iterations=3"}, &RegisteredWorkload("whetstone"), 30, 3},
        TGoodCase{"BlanksTrimmed", {"--iterations", " 12 ", "--n", "\t9"}, &RegisteredWorkload("whetstone"), 9, 12},
        TGoodCase{"Hexadecimal", {"--iterations", "$10", "--n", "0x20"}, &RegisteredWorkload("whetstone"), 32, 16},
        TGoodCase{"ZeroIterations", {"--iterations", "0"}, &RegisteredWorkload("whetstone"), 50000, 0},
        TGoodCase{"TheEngineTakesTheEndsOfTheRange",
                  {"--cpus", "all", "--workload", "fibonacci", "--n", "46"},
                  &RegisteredWorkload("fibonacci"),
                  46,
                  25},
        TGoodCase{
            "TheEngineTakesOneDigitOfPi", {"--keep-going", "--workload=pi", "--n=1"}, &RegisteredWorkload("pi"), 1, 25},
        TGoodCase{
            "LastOneWins", {"--iterations", "5", "--iterations", "6"}, &RegisteredWorkload("whetstone"), 50000, 6}),
    [](const auto& info) { return info.param.Name; });

// ParseOptions only records --version and --help, so both can be set at once and next to file
// names. The file names also cover both ways to give a value, as the next argument and after an
// equals sign.
TEST(Options, FilesAndFlags)
{
    const TCliOptions options = ParseOptions({"--data", "d.txt", "--json=r.json", "--version", "--help"});
    EXPECT_EQ(options.DataFile, "d.txt");
    EXPECT_EQ(options.JsonFile, "r.json");
    EXPECT_TRUE(options.Version);
    EXPECT_TRUE(options.Help);
}

TEST(Options, AnyOptionOfTheMultiCpuBurnTurnsItOnForEveryAllowedCpu)
{
    // The counterexample: --iterations alone belongs to the single-thread burn and must leave the
    // engine off.
    EXPECT_FALSE(ParseOptions({"--iterations", "3"}).Engine.Enabled);
    // None of these options names a CPU, which is why the CPU list below has to fall back to the
    // allowed ones.
    const TCliOptions options = ParseOptions({"--duration", "90s", "--keep-going", "--min-stability=95.5"});
    EXPECT_TRUE(options.Engine.Enabled);
    EXPECT_EQ(options.Engine.Settings.Cpus, AllowedCpus());
    EXPECT_EQ(options.Engine.Settings.DurationSeconds, 90.0);
    EXPECT_TRUE(options.Engine.Settings.KeepGoing);
    // Exact comparison works because 95.5 has an exact binary form; a value such as 95.1 would
    // make the check depend on rounding.
    EXPECT_EQ(options.Engine.Settings.MinStabilityPct, 95.5);
    EXPECT_EQ(options.Engine.Settings.SlowPct, DefaultSlowPct);
    EXPECT_EQ(ParseOptions({"--slow", "250"}).Engine.Settings.SlowPct, 250.0);
    // Two minutes become 2 * 60 = 120 seconds. --cycle has to come along, since --idle without it
    // is refused.
    EXPECT_EQ(ParseOptions({"--cycle", "1s", "--idle", "2m"}).Engine.Settings.IdleSeconds, 120.0);
    EXPECT_FALSE(options.IterationsGiven);
    // Takes a CPU from the allowed list instead of a fixed 0, because a process can be confined to
    // CPUs that leave 0 out. The list must not be empty, as front() would then be undefined.
    EXPECT_EQ(ParseOptions({"--cpus", std::to_string(AllowedCpus().front())}).Engine.Settings.Cpus,
              std::vector<int>{AllowedCpus().front()});
    // The word report takes the log's name as a plain argument and accepts --strict after it,
    // while a burn option such as --cpus is refused there.
    EXPECT_EQ(ParseOptions({"report", "run.log", "--strict"}).ReportFile, "run.log");
    const TCliOptions metrics = ParseOptions({"--prom", "/var/lib/node/vornex.prom"});
    EXPECT_TRUE(metrics.Engine.Enabled);
    EXPECT_EQ(metrics.Engine.PromFile, "/var/lib/node/vornex.prom");
}

// Nothing that says what to burn, --each-iteration aside, burns every allowed CPU with every
// kernel for a minute; any other option keeps the run it always meant: one option is enough for
// the single-thread burn, and an option of the multi-CPU burn still counts iterations.
TEST(Options, NothingSaidBurnsEveryCpuWithEveryKernelForAMinute)
{
    // The two lists differ only in --each-iteration, so the size test at the end of the loop is
    // true for just the second one.
    for (const TArgs& args : {TArgs{}, TArgs{"--each-iteration"}}) {
        const TCliOptions options = ParseOptions(args);
        EXPECT_TRUE(options.Engine.Enabled);
        EXPECT_EQ(options.Engine.Settings.Workload, &RegisteredWorkload("all"));
        EXPECT_EQ(options.Engine.Settings.N, RegisteredWorkload("all").DefaultN);
        EXPECT_EQ(options.Engine.Settings.Cpus, AllowedCpus());
        EXPECT_EQ(options.Engine.Settings.DurationSeconds, 60.0);
        // A timed burn carries no iteration count. The --strict case at the end of this test is
        // the reverse: a count and no duration.
        EXPECT_FALSE(options.Engine.Settings.Iterations);
        EXPECT_EQ(options.Engine.EachIteration, args.size() == 1);
    }
    // The values given here equal the defaults, so every row must end in the same run, whetstone
    // with 25 iterations. The last row shows that --each-iteration does not bring the engine back
    // once --n has said what to burn. Each list has to be non-empty, because its first argument
    // labels a failure.
    for (const TArgs& args : {TArgs{"--workload", "whetstone"}, TArgs{"--iterations", "25"}, TArgs{"--data", "d.txt"},
                              TArgs{"--n", "50000", "--each-iteration"}}) {
        const TCliOptions options = ParseOptions(args);
        EXPECT_FALSE(options.Engine.Enabled) << args.front();
        EXPECT_EQ(options.Burn.Workload, &RegisteredWorkload("whetstone")) << args.front();
        EXPECT_EQ(options.Burn.Iterations, 25) << args.front();
    }
    // One engine option is enough to leave the one-minute burn of everything: the workload is then
    // the default one instead of all.
    const TCliOptions strict = ParseOptions({"--strict"});
    EXPECT_EQ(strict.Engine.Settings.Workload, &DefaultWorkload());
    EXPECT_EQ(strict.Engine.Settings.Iterations, DefaultIterations);
    EXPECT_FALSE(strict.Engine.Settings.DurationSeconds);
}

// A tool built without Qt refuses every chart before it runs anything.
TEST(Options, ChartsAsTheBuildAllows)
{
    const std::string tail = "\nTry 'vornex-cli --help' for more information.\n";
    // A build can take only one of these branches, so checking both needs a run of the tests with
    // chart support and one without.
    if (ChartsSupported()) {
        // The upper-case ending shows that the case of the file extension does not matter.
        EXPECT_EQ(ParseOptions({"--chart", "c.PNG"}).ChartFile, "c.PNG");
        EXPECT_EQ(RunTool({"--chart", "times.jpg"}).Err,
                  "vornex-cli: chart file 'times.jpg' must end in .bmp or .png" + tail);
    } else {
        // The file name has a valid ending, so the refusal can only come from the missing chart
        // support.
        const TResult result = RunTool({"--chart", "c.png"});
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_EQ(result.Err, "vornex-cli: this vornex-cli was built without chart support" + tail);
    }
}

// One refused command line. Message holds only the text between the program name and the closing
// hint, which the test adds. The words MACHINE and ALLOWED in it are placeholders, filled in when
// the test runs.
struct TBadCase {
    const char* Name;
    TArgs Args;
    std::string Message;
};

class BadOptions : public ::testing::TestWithParam<TBadCase> {};

// Refused before anything runs: exit 2, the message after the program name, nothing on
// standard output.
TEST_P(BadOptions, AreUsageErrors)
{
    // Works on a copy, since GetParam returns a const reference to the row.
    std::string message = GetParam().Message;
    // Both placeholders are seven characters long, which is the 7 passed to replace; a placeholder
    // of another length needs another number. Only the first occurrence is filled in.
    if (const size_t at = message.find("MACHINE"); at != std::string::npos) {
        // Numbers the configured CPUs from 0, so a count of 8 gives 0 to 7. This is the machine's
        // count, which can be larger than the number of CPUs this process may use.
        std::vector<int> every(static_cast<size_t>(ConfiguredCpuCount()));
        std::iota(every.begin(), every.end(), 0);
        message.replace(at, 7, std::to_string(every.size()) + " CPUs (" + FormatCpuList(every) + ")");
    }
    // Turns are shared among the allowed CPUs, so their number goes into the message. The rows
    // that use it ask for 9 seconds with turns of 10 seconds, which is too short even for a single
    // CPU, so they fail on any machine.
    if (const size_t at = message.find("ALLOWED"); at != std::string::npos)
        message.replace(at, 7, std::to_string(AllowedCpus().size()));
    const TResult result = RunTool(GetParam().Args);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Out, "");
    // The whole text is compared, so a second error or a stray warning fails the row too.
    EXPECT_EQ(result.Err, "vornex-cli: " + message + "\nTry 'vornex-cli --help' for more information.\n");
}

// Many rows sit just past a limit: 2147483648 is one more than a signed 32-bit integer holds, 4K
// is 4096 bytes against a minimum of 8192, and pi takes 32212254 but not 32212255. Messages quote
// the value after trimming, so ' 0.0001s ' appears without its blanks. FirstErrorWins has two bad
// values and expects the earlier one reported. CpuTheMachineLacks assumes a machine with at most
// 4096 CPUs, numbered up to 4095. Rows starting with Engine add an option of the multi-CPU burn,
// to show that it applies the same limits on n.
INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    ::testing::Values(
        TBadCase{"LettersForN", {"--n", "abc"}, "'abc' is not a valid integer value"},
        TBadCase{"MessageShowsTrimmedText", {"--iterations=  12x "}, "'12x' is not a valid integer value"},
        TBadCase{"EmptyCount", {"--iterations="}, "'' is not a valid integer value"},
        TBadCase{"CountTooLarge",
                 {"--iterations", "2147483648"},
                 "'2147483648' is too large a number (whole numbers go from -2147483648 to 2147483647)"},
        TBadCase{"NTooSmall",
                 {"--n", " -0x100000000"},
                 "'-0x100000000' is too small a number (whole numbers go from -2147483648 to 2147483647)"},
        TBadCase{"NegativeCount", {"--iterations", "-1"}, "Value must be between 1 and 2147483647"},
        TBadCase{"UnknownWorkload",
                 {"--workload", "linpack"},
                 "unknown workload 'linpack' (choose " + WorkloadNameList() + ")"},
        TBadCase{"WorkloadNamesAreLowerCase",
                 {"--workload=Pi"},
                 "unknown workload 'Pi' (choose " + WorkloadNameList() + ")"},
        // An n outside the range burns nothing or has no answer, in either kind of run.
        TBadCase{"NegativeWhetstone", {"--n", "-5"}, "--n -5 is out of range for whetstone: 1 or more"},
        TBadCase{"FibonacciOfNothing",
                 {"--workload", "fibonacci", "--n", "0"},
                 "--n 0 is out of range for fibonacci: 1 to 46"},
        TBadCase{"NoDigitsOfPi", {"--workload", "pi", "--n", "0"}, "--n 0 is out of range for pi: 1 to 32212254"},
        TBadCase{"NegativePi", {"--workload", "pi", "--n", "-1"}, "--n -1 is out of range for pi: 1 to 32212254"},
        TBadCase{"EngineFibonacciThatOverflows",
                 {"--cpus", "all", "--workload", "fibonacci", "--n", "47"},
                 "--n 47 is out of range for fibonacci: 1 to 46"},
        TBadCase{"EngineFibonacciOfNothing",
                 {"--workload", "fibonacci", "--n", "0", "--duration", "1m"},
                 "--n 0 is out of range for fibonacci: 1 to 46"},
        TBadCase{"EngineWhetstoneWithoutPasses",
                 {"--keep-going", "--n", "0"},
                 "--n 0 is out of range for whetstone: 1 or more"},
        TBadCase{"EnginePiThatWraps",
                 {"--cpus", "all", "--workload", "pi", "--n", "32212255"},
                 "--n 32212255 is out of range for pi: 1 to 32212254"},
        TBadCase{"EngineNegativePi",
                 {"--cpus", "all", "--workload", "pi", "--n", "-1"},
                 "--n -1 is out of range for pi: 1 to 32212254"},
        TBadCase{"EngineWithoutIterations",
                 {"--cpus", "all", "--iterations", "0"},
                 "--iterations 0 is out of range for the multi-CPU burn: 1 to 2147483647"},
        TBadCase{"UnknownOption", {"--count", "5"}, "unrecognized option '--count'"},
        TBadCase{"SizeWithoutABuffer",
                 {"--workload", "fma", "--size", "l2"},
                 "--size: the fma workload has no buffer to size"},
        TBadCase{"SizeNotASize",
                 {"--workload", "cache", "--size", "2T"},
                 "--size: '2T' is not a size: give l1, l2, l3 or bytes such as 64M"},
        TBadCase{"SizeTooSmall",
                 {"--workload", "memory", "--size", "4K"},
                 "--size: a buffer of 4096 bytes is too small: it takes at least 8192"},
        TBadCase{"ShortOption", {"-n", "5"}, "unrecognized option '-n'"},
        TBadCase{"StrayArgument", {"5"}, "unexpected argument '5'"},
        TBadCase{"MissingValue", {"--iterations"}, "option '--iterations' requires an argument"},
        TBadCase{"EmptyFileName", {"--json="}, "option '--json' requires a file name"},
        TBadCase{"EmptyCodePath", {"--workload", "fma", "--isa", ""}, "option '--isa' requires a code path"},
        TBadCase{"BlankSize", {"--workload", "memory", "--size", " "}, "option '--size' requires a size"},
        TBadCase{"EmptyRoot", {"--sysfs-root="}, "option '--sysfs-root' requires a folder"},
        TBadCase{"ValueForAFlag", {"--version=2"}, "option '--version' doesn't allow an argument"},
        TBadCase{"FirstErrorWins", {"--n", "x", "--iterations", "-1"}, "'x' is not a valid integer value"},
        TBadCase{"CpuTheMachineLacks", {"--cpus", "4096"}, "'4096' names CPU 4096, but this machine has MACHINE"},
        TBadCase{"EmptyCpuList",
                 {"--cpus="},
                 "'' is not a valid CPU list: it names no CPU (use all, or CPU numbers and ranges such as "
                 "0-3,8,10-11)"},
        TBadCase{"BackwardRange",
                 {"--cpus", "3-1"},
                 "'3-1' is not a valid CPU list: the range '3-1' runs backwards (use all, or CPU numbers and "
                 "ranges such as 0-3,8,10-11)"},
        TBadCase{"MalformedDuration",
                 {"--duration", "10x"},
                 "'10x' is not a valid duration (use a number of seconds above zero, or such a number followed by "
                 "s, m, h or d, such as 90s, 30m or 12h)"},
        TBadCase{"DurationTooShortToCount",
                 {"--duration", "0.0004"},
                 "'0.0004' is too short a duration (the shortest is 0.001s)"},
        TBadCase{"CycleTooShortToHandOver",
                 {"--cycle", " 0.0001s "},
                 "'0.0001s' is too short a duration (the shortest is 0.001s)"},
        TBadCase{"TurnsThatLeaveACpuOut",
                 {"--cycle", "10s", "--duration", "9s"},
                 "--duration must be at least --cycle times the number of CPUs (ALLOWED), or some CPU gets no turn"},
        TBadCase{
            "SampleRateThatSpins", {"--sample-rate", "1000"}, "'1000' is not a sample rate from 0.01 to 100 a second"},
        TBadCase{"SampleRateThatNeverSamples",
                 {"--sample-rate", "1e-300"},
                 "'1e-300' is not a sample rate from 0.01 to 100 a second"},
        TBadCase{"CycleWithIterations",
                 {"--cycle", "10s", "--iterations", "5"},
                 "--cycle gives each CPU a time, not a number of iterations: leave out --iterations"},
        TBadCase{"StabilityAboveAHundred", {"--min-stability", "101"}, "'101' is not a percentage from 0 to 100"},
        TBadCase{"IdleWithoutTurns", {"--idle", "5s"}, "--idle pauses between the turns of --cycle: give --cycle too"},
        TBadCase{"IterationLinesWithoutALog",
                 {"--log-iterations"},
                 "--log-iterations adds lines to the log of --log: give --log too"},
        TBadCase{"IdleTooShort",
                 {"--cycle", "1s", "--idle", "0.0001"},
                 "'0.0001' is too short a duration (the shortest is 0.001s)"},
        TBadCase{"NoTimeForEveryTurnAndItsIdle",
                 {"--cycle", "10s", "--idle", "1s", "--duration", "9s"},
                 "--duration must be at least --cycle times the number of CPUs (ALLOWED) and --idle between their "
                 "turns, or some CPU gets no turn"},
        TBadCase{"SlowByNothing", {"--slow", "0"}, "'0' is not a percentage above 0"},
        TBadCase{"SlowWithoutANumber", {"--slow", "ten"}, "'ten' is not a percentage above 0"},
        TBadCase{"SlowWithoutEnd", {"--slow", "inf"}, "'inf' is not a percentage above 0"},
        TBadCase{"MetricsTheCollectorWouldNotRead",
                 {"--prom", "vornex.txt"},
                 "metrics file 'vornex.txt' must end in .prom, the only files the node exporter reads"},
        TBadCase{"ReportWithoutALog", {"report"}, "'report' needs the event log to read: vornex-cli report FILE"},
        TBadCase{"ReportTakesNoBurnOption",
                 {"report", "r.log", "--cpus", "all"},
                 "option '--cpus' does not go with 'report'"}),
    [](const auto& info) { return info.param.Name; });

TEST(Options, VersionAndHelpPrintAndRunNothing)
{
    // The iterations are there to prove that --version wins over a burn: the output must be the
    // version line and nothing else.
    const TResult version = RunTool({"--iterations", "3", "--version"});
    EXPECT_EQ(version.ExitCode, 0);
    // The version is written out here, so this line has to change together with the tool's
    // version.
    EXPECT_EQ(version.Out, "vornex-cli 0.50\n");
    EXPECT_EQ(version.Err, "");

    const TResult help = RunTool({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Out, HelpText());
    // The comparison with HelpText would still pass if an option vanished from the help, as both
    // sides would lose it. This list catches that, and also ties the help to the default sizes
    // expected in the table of accepted lines, such as 40 for fibonacci.
    for (const char* option : {"--workload", "--n", "--iterations", "--data", "--json", "--chart", "--help",
                               "--version", "fibonacci 40", "pi 5000", "whetstone 50000", "130"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
}

} // namespace
