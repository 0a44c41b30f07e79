/*
 * Starts the command-line tool as a child process, injects a fault on chosen CPUs through its
 * environment, and checks that a wrong result can be run again later. The main path has two steps:
 * a burn that must exit with 3 leaves a FAIL line on stderr and a log, then a second child gets
 * `replay` with that line's arguments or that log. The fixture picks the faulty CPU and a second
 * one and owns the directory where the files of both steps meet. Exit codes carry the outcome: 0
 * no mismatch, 1 an input that cannot be replayed, 2 a usage error, 3 a wrong result, 128 plus the
 * signal for a stopped replay.
 */
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "CliTestSupport.h"
#include "Json.h"
#include "TestFiles.h"
#include "platform/Cpus.h"

using namespace vornex;

// A wrong result's input run again on demand: from the command its FAIL line ends with, and from
// the log of its run.
namespace {

// Passed as --sysfs-root so that burns read this fixed tree and not the machine's own.
// VORNEX_TEST_DATA has to be a string literal, as it is joined to the path by literal
// concatenation.
const std::string NoSensors = VORNEX_TEST_DATA "/sysfs/vm";

// What a finished child left behind. It is filled by position as {exit code, stdout, stderr}, so
// the order of the fields matters.
struct TRun {
    int ExitCode;
    std::string Out;
    std::string Err;
};

// Runs the tool to its end. A fault such as "3:p0.5" reaches the child as
// VORNEX_INJECT_FAULT=3:p0.5; an empty one adds no variable at all.
TRun Tool(const std::vector<std::string>& args, const std::string& fault = "")
{
    TChild child(args, false, {},
                 fault.empty() ? std::vector<std::string>{} : std::vector{"VORNEX_INJECT_FAULT=" + fault});
    // Output is read before Wait, since a child blocked on a full pipe would never exit.
    const std::string out = child.ReadOut();
    const std::string err = child.ReadErr();
    return {child.Wait(), out, err};
}

// The arguments of "vornex-cli replay ..." at the end of the first FAIL line.
std::vector<std::string> ReplayArguments(const std::string& err)
{
    // The match holds iterators into err, so it is valid only while err lives. [^\n]* keeps the
    // search within one line, and the group begins at the word "replay", so the arguments can go
    // straight to Tool.
    const std::smatch found = [&] {
        std::smatch match;
        std::regex_search(err, match, std::regex("FAIL cpu=[^\n]* replay: vornex-cli (replay [^\n]*)"));
        return match;
    }();
    std::vector<std::string> args;
    // Without a FAIL line the result is empty, which the caller has to check before it takes
    // back().
    if (found.empty())
        return args;
    // Words are split at whitespace only, with no shell quoting: "replay --n 8" gives three
    // arguments.
    std::istringstream words(found[1].str());
    for (std::string word; words >> word;)
        args.push_back(word);
    return args;
}

// Gives each test a CPU to break and a different one to compare with; tests that need neither use
// plain parameterised classes.
class CliReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp returns at once and keeps the test body from running, so no test sees
        // the two CPU numbers at their initial 0.
        if (AllowedCpus().size() < 2)
            GTEST_SKIP() << "reference passes on another CPU are needed";
        faulty = AllowedCpus().back();
        other = AllowedCpus().front();
    }

    std::string File(const std::string& name) { return temp.File(name); }

    // A CPU that computes a wrong word in about half its iterations, as a marginal core does.
    std::string Marginal() const { return std::to_string(faulty) + ":p0.5"; }

    // googletest builds a new fixture for each test, so this directory object lives exactly as
    // long as one test.
    TTempDir temp{"vornex-cli-replay"};
    // The last allowed CPU, the one that gets the injected fault.
    int faulty = 0;
    // The first allowed CPU, left sound while only the other one is broken.
    int other = 0;
};

// One burn feeds four replays: from the FAIL line and from the log with the fault present, then
// without the fault, then on the other CPU while the fault stays where it was.
TEST_F(CliReplayTest, TheFailLinesCommandAndTheLogBringTheMismatchBackOnItsCpuOnly)
{
    const TRun run = Tool({"--workload", "fma", "--n", "8", "--cpus", "all", "--iterations", "50", "--log",
                           File("r.log"), "--sysfs-root", NoSensors},
                          Marginal());
    ASSERT_EQ(run.ExitCode, 3) << run.Err;
    const std::vector<std::string> replay = ReplayArguments(run.Err);
    ASSERT_FALSE(replay.empty()) << run.Err;
    // fma draws its input from a seed, so n alone would not name it; the slice has to be in the
    // command too.
    EXPECT_NE(std::find(replay.begin(), replay.end(), "--slice"), replay.end()) << run.Err;
    const std::string cpu = std::to_string(faulty);
    // The command must end with the CPU that failed, not with one that ran the reference passes.
    EXPECT_EQ(replay.back(), cpu);

    // regex_match has to cover the whole output, so one extra or missing line fails it. The only
    // group is the count of runs that failed again.
    const std::regex cameBack("Replaying fma n=8, code path [a-z0-9]+, seed [0-9]+, slice [0-9]+ on CPU " + cpu
                              + " \\(answer from reference passes on CPU [0-9,-]+\\)\n"
                                "The mismatch came back in ([0-9]+) of 10 runs on CPU "
                              + cpu + ": expected=0x[0-9a-f]{16} got=0x[0-9a-f]{16} \\(element [0-9]+, [^\n]*\\)\n");
    const TRun fromLine = Tool(replay, Marginal());
    EXPECT_EQ(fromLine.ExitCode, 3) << fromLine.Err;
    std::smatch counts;
    ASSERT_TRUE(std::regex_match(fromLine.Out, counts, cameBack)) << fromLine.Out;
    // A p0.5 fault should show in some of the 10 runs and spare others, so a count of 0 and a
    // count of 10 both fail here.
    EXPECT_GE(std::stoi(counts[1].str()), 1);
    EXPECT_LE(std::stoi(counts[1].str()), 9);

    const TRun fromLog = Tool({"replay", File("r.log")}, Marginal());
    EXPECT_EQ(fromLog.ExitCode, 3) << fromLog.Err;
    // The text includes the count and the expected and got words, so the injected fault has to
    // fall alike in both processes.
    EXPECT_EQ(fromLog.Out, fromLine.Out) << "the log tells the same input";

    // The same arguments without the fault: the runs are all made and the exit code falls to 0.
    const TRun sound = Tool(replay);
    EXPECT_EQ(sound.ExitCode, 0) << sound.Err;
    EXPECT_TRUE(sound.Out.ends_with("The mismatch did not come back in 10 runs on CPU " + cpu + ".\n")) << sound.Out;
    // --cpu takes the place of the CPU in the log and --retest 25 that of the 10 runs above. The
    // fault is still set, but for a CPU this replay does not test.
    const TRun elsewhere
        = Tool({"replay", File("r.log"), "--cpu", std::to_string(other), "--retest", "25"}, Marginal());
    EXPECT_EQ(elsewhere.ExitCode, 0) << elsewhere.Err;
    EXPECT_TRUE(elsewhere.Out.ends_with("did not come back in 25 runs on CPU " + std::to_string(other) + ".\n"))
        << elsewhere.Out;
}

// The FAIL line and the log's error event go out the moment a wrong result is seen, its retest after
// them; a run killed in between leaves a log that replays the input.
TEST_F(CliReplayTest, AFailComesBeforeItsRetestAndALogCutThereReplays)
{
    // In this form the fault shows from iteration 1 and in each retest, which the counts 3/3 and
    // 128 of 128 below rely on.
    const std::string always = std::to_string(faulty) + ":0";
    const std::vector<std::string> burn{"--workload",           "fibonacci",    "--n",    "27", "--cpus",
                                        std::to_string(faulty), "--sysfs-root", NoSensors};
    std::vector<std::string> whole = burn;
    whole.insert(whole.end(), {"--iterations", "5", "--retest", "3"});
    const TRun run = Tool(whole, always);
    ASSERT_EQ(run.ExitCode, 3) << run.Err;
    const size_t fail = run.Err.find("vornex-cli: FAIL cpu=" + std::to_string(faulty) + " ");
    const size_t retest = run.Err.find("vornex-cli: RETEST cpu=" + std::to_string(faulty) + " iteration=1 retest=3/3 ");
    ASSERT_NE(fail, std::string::npos) << run.Err;
    ASSERT_NE(retest, std::string::npos) << run.Err;
    EXPECT_LT(fail, retest);
    // The text is cut at the FAIL line's newline; otherwise the "retest=" of the later RETEST line
    // would be found.
    EXPECT_EQ(run.Err.substr(fail, run.Err.find('\n', fail) - fail).find("retest="), std::string::npos)
        << "the FAIL line holds no retest";

    std::vector<std::string> cut = burn;
    // 128 retests leave the child busy after its FAIL line, which gives the kill below time to
    // land among them.
    cut.insert(cut.end(), {"--iterations", "50", "--retest", "128", "--log", File("cut.log")});
    TChild child(cut, false, {}, {"VORNEX_INJECT_FAULT=" + always});
    std::string line;
    // An empty string ends the loop as well, so a child that prints no FAIL line reaches the
    // assertion instead of looping on.
    while (!(line = child.ReadErrLine()).empty() && !line.starts_with("vornex-cli: FAIL "))
        ;
    ASSERT_TRUE(line.starts_with("vornex-cli: FAIL ")) << line;
    // The log is read while the child still runs, so the error event must already be in the file
    // and not in a buffer of the process.
    const std::string log = ReadFile(File("cut.log"));
    EXPECT_NE(log.find(R"("event":"error")"), std::string::npos) << log;
    // SIGKILL cannot be caught: the child gets no chance to finish or close its log.
    child.Signal(SIGKILL);
    child.Wait();
    const TRun replay = Tool({"replay", File("cut.log")}, always);
    EXPECT_EQ(replay.ExitCode, 3) << replay.Out << replay.Err;
    // The replay command names no count, so 128 can only come from the --retest of the killed run.
    EXPECT_NE(replay.Out.find("The mismatch came back in 128 of 128 runs on CPU " + std::to_string(faulty) + ": "),
              std::string::npos)
        << "the log's retest count replays it: " << replay.Out;
}

// A workload without seeds replays its n, against Fibonacci's answer fixed at build; a seeded kernel
// of one code path its seed and slice; a log without a wrong result has nothing to replay.
TEST_F(CliReplayTest, AnUnseededWorkloadAKernelOfOneCodePathAndALogThatPassed)
{
    // The input is n alone, so the heading names no seed, slice or code path, and no reference CPU
    // is needed.
    const TRun fibonacci
        = Tool({"replay", "--workload", "fibonacci", "--n", "20", "--cpu", std::to_string(faulty)}, Marginal());
    EXPECT_EQ(fibonacci.ExitCode, 3) << fibonacci.Err;
    EXPECT_TRUE(fibonacci.Out.starts_with("Replaying fibonacci n=20 on CPU " + std::to_string(faulty)
                                          + " (answer known at build)\n"))
        << fibonacci.Out;

    // No fault is given, so the exit code is 0. The expected text stops before the list of
    // reference CPUs, which depends on the machine.
    const TRun oneCodePath = Tool(
        {"replay", "--workload", "int", "--n", "4", "--seed", "99", "--slice", "3", "--cpu", std::to_string(faulty)});
    EXPECT_EQ(oneCodePath.ExitCode, 0) << oneCodePath.Err;
    EXPECT_TRUE(oneCodePath.Out.starts_with("Replaying int n=4, seed 99, slice 3 on CPU " + std::to_string(faulty)
                                            + " (answer from reference passes on CPU "))
        << "a kernel of one code path names none: " << oneCodePath.Out;

    const TRun passed = Tool({"--workload", "fibonacci", "--n", "15", "--cpus", "all", "--iterations", "3",
                              "--min-stability", "0", "--log", File("ok.log"), "--sysfs-root", NoSensors});
    ASSERT_EQ(passed.ExitCode, 0) << passed.Err;
    // The command itself is well formed, so this is exit code 1 and not the 2 of a usage error.
    const TRun nothing = Tool({"replay", File("ok.log")});
    EXPECT_EQ(nothing.ExitCode, 1);
    EXPECT_EQ(nothing.Err, "vornex-cli: " + File("ok.log") + ": its last run has no wrong result to replay\n");
}

// Every CPU failing alike is told as software or configuration in each output, the log's report
// included.
TEST_F(CliReplayTest, EveryCpuFailingAlikePointsAtSoftwareInEveryOutput)
{
    // Joins the CPUs with commas: 0, 1 and 2 give "0,1,2", and with the suffix added below the
    // fault is "0,1,2:p0.5".
    std::string everyCpu;
    for (const int cpu : AllowedCpus())
        everyCpu += (everyCpu.empty() ? "" : ",") + std::to_string(cpu);
    const TRun run
        = Tool({"--workload", "int", "--n", "4", "--cpus", "all", "--iterations", "50", "--log", File("r.log"),
                "--json", File("r.json"), "--prom", File("r.prom"), "--sysfs-root", NoSensors},
               everyCpu + ":p0.5");
    ASSERT_EQ(run.ExitCode, 3) << run.Err;
    // The verdict is the last line printed; it is kept to compare with the report made from the
    // log.
    const std::string verdict = Lines(run.Out).back();
    EXPECT_TRUE(verdict.ends_with("every CPU tried fails alike, likely software or configuration rather than a "
                                  "defective core)"))
        << verdict;
    const TJson json = ParseJson(ReadFile(File("r.json")));
    EXPECT_EQ(json["failure_scope"]["scope"], "all");
    EXPECT_EQ(json["failure_scope"]["likely_software"], true);
    EXPECT_EQ(json["failure_scope"]["cpus"].size(), AllowedCpus().size());
    // The first retest of each CPU's first error must have failed again at least once, so no CPU
    // is counted on a single wrong result.
    for (const TJson& cpu : json["cpus"])
        EXPECT_GE(cpu["errors"][0]["retest"][0]["reproduced"].get<int>(), 1) << cpu["cpu"];
    EXPECT_NE(ReadFile(File("r.prom")).find("vornex_failure_scope{scope=\"all\"} 1\n"), std::string::npos);
    const TRun report = Tool({"report", File("r.log")});
    // The report takes over the logged run's exit code, and its last line must equal the run's
    // verdict word for word.
    EXPECT_EQ(report.ExitCode, 3);
    EXPECT_EQ(Lines(report.Out).back(), verdict);
}

// Replay's own process with the affinity `taskset -c CPU` gives it.
TRun ToolOnlyOn(int cpu, const std::vector<std::string>& args)
{
    // Affinity is inherited across fork and exec, so the caller narrows its own mask, starts the
    // child and puts the old mask back. Pid 0 means the calling thread, so other threads keep
    // theirs.
    cpu_set_t before;
    CPU_ZERO(&before);
    ::sched_getaffinity(0, sizeof before, &before);
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    ::sched_setaffinity(0, sizeof only, &only);
    // The child has to start between the two calls: earlier it would inherit the full mask, and if
    // the mask were not restored later children would be confined too.
    TChild child(args);
    ::sched_setaffinity(0, sizeof before, &before);
    const std::string out = child.ReadOut();
    const std::string err = child.ReadErr();
    return {child.Wait(), out, err};
}

// What a log tells is replayed only where it can be: an input no run burns (a log edited by hand)
// and a CPU this process may not use are refused before any run.
TEST_F(CliReplayTest, ALogsInputIsReplayedOnlyWhereItCanBe)
{
    // --retest 0 leaves the retest out; the log needs only the wrong result itself.
    const TRun run = Tool({"--workload", "fma", "--n", "8", "--cpus", "all", "--iterations", "5", "--retest", "0",
                           "--log", File("r.log"), "--sysfs-root", NoSensors},
                          std::to_string(faulty) + ":2");
    ASSERT_EQ(run.ExitCode, 3) << run.Err;
    const std::string log = ReadFile(File("r.log"));
    // Writes a changed copy under a new name, leaving the original log for the last case. Only the
    // first match is replaced, and the temporary stream closes at the end of its statement, before
    // the path is handed out.
    const auto edited = [&](const std::string& name, const std::regex& from, const std::string& to) {
        std::ofstream(File(name)) << std::regex_replace(log, from, to, std::regex_constants::format_first_only);
        return File(name);
    };
    // The comma in the pattern makes it match n 8 and not the start of a longer number such as 80.
    const std::string noN = edited("n0.log", std::regex("\"n\":8,"), "\"n\":0,");
    const std::string noPath = edited("avx9.log", std::regex("\"variant\":\"[a-z0-9]+\""), "\"variant\":\"avx9\"");
    // Each child runs while this list is built, so the loop below only compares finished results
    // with their messages.
    const std::vector<std::pair<TRun, std::string>> refusals{
        {Tool({"replay", noN}),
         noN + ": its run's n 0 is out of range for fma (1 or more): there is no such input to replay"},
        {Tool({"replay", noPath}),
         noPath + ": its wrong result's code path 'avx9' is none of fma's: there is no such input to replay"},
        {ToolOnlyOn(other, {"replay", File("r.log")}),
         "CPU " + std::to_string(faulty) + " is not one this process may use (" + std::to_string(other)
             + "): give --cpu one of them"}};
    for (const auto& [refused, message] : refusals) {
        EXPECT_EQ(refused.ExitCode, 1) << message;
        EXPECT_EQ(refused.Err, "vornex-cli: " + message + "\n");
        // Even the "Replaying" heading must be absent, which shows that the refusal came first.
        EXPECT_EQ(refused.Out, "");
    }
}

// The parameter is the signal number to send.
class ReplayStop : public ::testing::TestWithParam<int> {};

// A stop signal ends the runs after the current one: what they showed so far is told, and the
// exit code is the signal's, as a run's.
TEST_P(ReplayStop, TellsTheRunsMadeSoFar)
{
    const std::string cpu = std::to_string(AllowedCpus().front());
    TChild child({"replay", "--workload", "fibonacci", "--n", "40", "--cpu", cpu, "--retest", "128"});
    // Leaves the child time to start and get into its runs. The 128 runs of n=40 must together
    // last longer than this second, or there would be nothing left to stop.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    child.Signal(GetParam());
    const std::string out = child.ReadOut();
    EXPECT_EQ(child.ReadErr(), "");
    // The shell's convention: SIGINT is 2 on Linux and gives 130, SIGTERM is 15 and gives 143.
    EXPECT_EQ(child.Wait(), 128 + GetParam());
    std::smatch runs;
    // \\1 refers back to the first count, so both sentences must give the same number of runs;
    // "runs?" allows for a single one.
    ASSERT_TRUE(std::regex_match(out, runs,
                                 std::regex("Replaying fibonacci n=40 on CPU " + cpu
                                            + " \\(answer known at build\\)"
                                              "\nThe mismatch did not come back in ([0-9]+) runs? on CPU "
                                            + cpu + "\\.\nStopped by a signal after \\1 of 128 runs\\.\n")))
        << out;
    // A count of 128 would mean the replay had finished before the signal took effect.
    EXPECT_LT(std::stoi(runs[1].str()), 128);
}

// sigabbrev_np is a GNU extension that gives the name without its SIG prefix, so the cases end in
// INT, TERM and HUP.
INSTANTIATE_TEST_SUITE_P(Table, ReplayStop, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// One command line and its refusal. Name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct TRefusal {
    const char* Name;
    std::vector<std::string> Args;
    // Without the "vornex-cli: " prefix, which the test adds.
    const char* Message;
};

class ReplayRefusal : public ::testing::TestWithParam<TRefusal> {};

TEST_P(ReplayRefusal, IsAUsageErrorBeforeAnyWork)
{
    const TRun run = Tool(GetParam().Args);
    EXPECT_EQ(run.ExitCode, 2);
    // Only the first line is compared, so further lines of usage help may follow it.
    EXPECT_EQ(Lines(run.Err).front(), std::string("vornex-cli: ") + GetParam().Message);
    EXPECT_EQ(run.Out, "");
}

// The rows cover missing input, options that clash with replay or belong only to it, and values
// out of range. The limits differ by command: a burn accepts --retest 0 as no retest, while replay
// needs at least 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplayRefusal,
    ::testing::Values(
        TRefusal{"NoInput",
                 {"replay"},
                 "'replay' needs a log or the input and --cpu: vornex-cli replay LOG, or vornex-cli replay --workload "
                 "NAME [--n N --isa LEVEL --seed SEED --slice SLICE --size SIZE] --cpu CPU"},
        TRefusal{"ASeededInputWithoutItsSeed",
                 {"replay", "--workload", "int", "--cpu", "0"},
                 "replaying int needs the run's --seed and the input's --slice"},
        TRefusal{"TheInputBesideALog",
                 {"replay", "r.log", "--n", "3"},
                 "option '--n' does not go with 'replay LOG': the log tells the input"},
        TRefusal{"AnOptionOfTheBurn",
                 {"replay", "--workload", "pi", "--cpu", "0", "--duration", "5"},
                 "option '--duration' does not go with 'replay'"},
        TRefusal{"TwoCpus", {"replay", "--workload", "pi", "--cpu", "0,1"}, "--cpu takes one CPU, not '0,1'"},
        TRefusal{"ACpuOutsideReplay", {"--cpu", "0"}, "--cpu goes with 'replay' only"},
        TRefusal{"NoRunToReplay",
                 {"replay", "--workload", "pi", "--cpu", "0", "--retest", "0"},
                 "--retest 0 makes no run: 'replay' makes 1 to 128"},
        TRefusal{"TooManyRetests",
                 {"--cpus", "all", "--retest", "129"},
                 "--retest 129 is out of range: 0 (no retest) to 128"}),
    [](const auto& info) { return info.param.Name; });

} // namespace
