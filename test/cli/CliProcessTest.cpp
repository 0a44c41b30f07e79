#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "ChildProcess.h"
#include "Json.h"
#include "TestFiles.h"
#include "platform/Cpus.h"

using namespace vornex;

// The built program as a user, a service manager, a pipe or a dropped session runs it:
// signals, standard streams and terminals. test/cli/unprivileged.sh runs these once more as
// an unprivileged user.
namespace {

namespace fs = std::filesystem;

// A machine without sensors, whatever this one has, so that standard error is known.
const std::string NoSensors = VORNEX_TEST_DATA "/sysfs/vm";

class CliProcessTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) { return temp.File(name); }
    TJson Json(const std::string& name) { return ParseJson(ReadFile(dir / name)); }

    // Every line parses, so nothing but the log's own events landed in it.
    std::vector<TJson> LogEvents(const std::string& name)
    {
        std::vector<TJson> events;
        for (const std::string& line : Lines(ReadFile(dir / name)))
            events.push_back(ParseJson(line));
        return events;
    }

    // What the run left in its folder: a temporary file beside an output shows here.
    std::set<std::string> Left()
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The metrics file's verdict series that reads 1.
    std::string PromVerdict()
    {
        for (const std::string& line : Lines(ReadFile(dir / "r.prom")))
            if (line.starts_with("vornex_verdict{") && line.ends_with("} 1"))
                return line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1);
        return "";
    }

    // A multi-CPU run of Fibonacci of n writing every file; length: "--duration 1h" and the like.
    std::vector<std::string> EngineArgs(const std::string& n, const std::string& lengthOption,
                                        const std::string& length)
    {
        return {"--cpus",       "all",     "--workload",      "fibonacci", "--n",         n,        lengthOption,
                length,         "--json",  File("r.json"),    "--log",     File("r.log"), "--prom", File("r.prom"),
                "--sysfs-root", NoSensors, "--each-iteration"};
    }

    // The environment that makes the first allowed CPU compute a wrong result at iteration.
    std::vector<std::string> FaultAt(int iteration)
    {
        return {"VORNEX_INJECT_FAULT=" + std::to_string(cpus.front()) + ":" + std::to_string(iteration)};
    }

    TTempDir temp{"vornex-cli-process"};
    const fs::path dir = temp.Path();
    const std::vector<int> cpus = AllowedCpus();
};

size_t IterationLines(const std::vector<std::string>& lines)
{
    size_t count = 0;
    while (count < lines.size() && !lines[count].starts_with("Total time "))
        ++count;
    return count;
}

class StopSignal : public CliProcessTest, public ::testing::WithParamInterface<int> {};

// The request came after the check that follows iteration 1, so iteration 2 still ran; the
// summary and the files cover every iteration written.
TEST_P(StopSignal, SingleThreadStopsAfterTheIterationAndStillGivesTheSummaryAndFiles)
{
    TChild child({"--workload", "fibonacci", "--n", "20", "--iterations", "2147483647", "--data", File("Vornex.txt"),
                  "--json", File("r.json")});
    const std::string first = child.ReadLine();
    ASSERT_TRUE(first.starts_with("1 ")) << first;
    child.Signal(GetParam());
    const std::vector<std::string> lines = Lines(first + "\n" + child.ReadOut());
    const std::string err = child.ReadErr();
    EXPECT_EQ(child.Wait(), 128 + GetParam());
    EXPECT_EQ(err, "") << "no progress bar without a terminal";

    ASSERT_GE(lines.size(), 5u);
    const size_t done = lines.size() - 3;
    for (size_t i = 0; i < done; ++i)
        ASSERT_TRUE(lines[i].starts_with(std::to_string(i + 1) + " ")) << lines[i];
    EXPECT_TRUE(lines[done].starts_with("Total time ")) << lines[done];
    EXPECT_TRUE(lines[done + 1].starts_with("Avg time: ")) << lines[done + 1];
    EXPECT_TRUE(lines[done + 2].starts_with("Max = ")) << lines[done + 2];

    const TJson json = Json("r.json");
    EXPECT_EQ(json["summary"]["interrupted"], true);
    EXPECT_EQ(json["summary"]["count"], done);
    EXPECT_EQ(json["times"].size(), done);
    EXPECT_EQ(json["settings"]["iterations"], 2147483647);
    EXPECT_EQ(Lines(ReadFile(dir / "Vornex.txt")).size(), done);
    EXPECT_EQ(Left(), (std::set<std::string>{"Vornex.txt", "r.json"}));
}

// Every CPU ends after its iteration; every iteration on standard output reaches the JSON and
// the log, which ends with its end event, and the metrics give the verdict instead of RUNNING.
TEST_P(StopSignal, EveryCpuStopsAfterItsIterationAndKeepsEveryFile)
{
    TChild child(EngineArgs("22", "--duration", "1h"));
    const std::string first = child.ReadLine();
    ASSERT_FALSE(first.empty());
    child.Signal(GetParam());
    const std::vector<std::string> lines = Lines(first + "\n" + child.ReadOut());
    EXPECT_EQ(child.Wait(), 128 + GetParam());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Verdict: INCOMPLETE (the run was stopped early)");

    const TJson json = Json("r.json");
    EXPECT_EQ(json["stopped_early"], true);
    EXPECT_EQ(json["verdict"], "INCOMPLETE");
    EXPECT_GE(json["statistics"]["count"], 1);
    EXPECT_EQ(json["statistics"]["count"], IterationLines(lines));
    const std::vector<TJson> events = LogEvents("r.log");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "end");
    EXPECT_EQ(events.back()["stopped_early"], true);
    // The seconds a stop cut short are logged too, before the end.
    int64_t summed = 0;
    for (const TJson& event : events)
        summed += event["event"] == "second" ? event["count"].get<int64_t>() : 0;
    EXPECT_EQ(summed, static_cast<int64_t>(IterationLines(lines)));
    EXPECT_EQ(PromVerdict(), "INCOMPLETE");
    EXPECT_EQ(Left(), (std::set<std::string>{"r.json", "r.log", "r.prom"}));
}

INSTANTIATE_TEST_SUITE_P(Table, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

enum class TMoment : uint8_t { AtOnce, DuringSetUp, DuringTheBurn };

struct TStopMomentCase {
    const char* Name;
    TMoment Moment;
    int Signal;
};

class StopMoment : public CliProcessTest, public ::testing::WithParamInterface<TStopMomentCase> {};

// Wherever a stop signal finds a run, it ends within about a second with its summary, INCOMPLETE,
// the signal's exit code and every file: at once (a signal already pending when the process
// began, which a parent's blocked mask held back), during the set-up of a slow workload (the
// reference passes of Whetstone of 300000 passes take seconds to minutes), during the burn.
TEST_P(StopMoment, EndsWithinASecondWithItsFiles)
{
    const TStopMomentCase& c = GetParam();
    const bool setUp = c.Moment == TMoment::DuringSetUp;
    TChild child({"--cpus", "all", "--workload", setUp ? "whetstone" : "fibonacci", "--n", setUp ? "300000" : "25",
                  "--duration", "20s", "--json", File("r.json"), "--log", File("r.log"), "--prom", File("r.prom"),
                  "--sysfs-root", NoSensors, "--each-iteration"},
                 false, {}, {}, {}, c.Moment == TMoment::AtOnce ? std::vector{c.Signal} : std::vector<int>{});
    std::string out;
    if (setUp) {
        // Written just before the set-up begins.
        ASSERT_EQ(child.ReadErrLine(), "vornex-cli: no sensors readable on this machine");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } else if (c.Moment == TMoment::DuringTheBurn) {
        out = child.ReadLine() + "\n";
    }
    const auto signalled = std::chrono::steady_clock::now();
    child.Signal(c.Signal);
    out += child.ReadOut();
    child.ReadErr();
    const int code = child.Wait();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(code, 128 + c.Signal);
    EXPECT_LT(took.count(), 1.5) << "the run ended " << took.count() << " s after the signal"
                                 << (setUp ? ": its set-up went on to its end" : "");
    const std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("Verdict: INCOMPLETE (")) << lines.back();
    const TJson json = Json("r.json");
    EXPECT_EQ(json["stopped_early"], true);
    EXPECT_EQ(json["verdict"], "INCOMPLETE");
    const std::vector<TJson> events = LogEvents("r.log");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front()["event"], "start");
    EXPECT_EQ(events.back()["event"], "end");
    EXPECT_EQ(PromVerdict(), "INCOMPLETE");
}

INSTANTIATE_TEST_SUITE_P(Table, StopMoment,
                         ::testing::Values(TStopMomentCase{"IntAtOnce", TMoment::AtOnce, SIGINT},
                                           TStopMomentCase{"TermAtOnce", TMoment::AtOnce, SIGTERM},
                                           TStopMomentCase{"IntDuringSetUp", TMoment::DuringSetUp, SIGINT},
                                           TStopMomentCase{"TermDuringSetUp", TMoment::DuringSetUp, SIGTERM},
                                           TStopMomentCase{"IntDuringTheBurn", TMoment::DuringTheBurn, SIGINT},
                                           TStopMomentCase{"TermDuringTheBurn", TMoment::DuringTheBurn, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TSecondSignalCase {
    const char* Name;
    int First;
    int Second;
    bool Cpus;
};

class SecondSignal : public CliProcessTest, public ::testing::WithParamInterface<TSecondSignalCase> {};

// An iteration long enough for both signals to arrive within it: the process ends with the
// second signal's code, writes no summary and no file, and leaves no temporary file.
TEST_P(SecondSignal, EndsAtOnce)
{
    const TSecondSignalCase& c = GetParam();
    TChild child(c.Cpus ? EngineArgs("41", "--duration", "1h")
                        : std::vector<std::string>{"--workload", "fibonacci", "--n", "38", "--iterations", "5",
                                                   "--json", File("r.json")});
    ASSERT_FALSE(child.ReadLine().empty());
    child.Signal(c.First);
    child.AwaitDelivery(c.First);
    child.Signal(c.Second);
    const std::string rest = child.ReadOut();
    EXPECT_EQ(child.Wait(), 128 + c.Second);
    EXPECT_EQ(rest.find("Total time"), std::string::npos) << rest;
    // The log and the metrics file exist from the start; nothing else may.
    const std::set<std::string> fromTheStart
        = c.Cpus ? std::set<std::string>{"r.log", "r.prom"} : std::set<std::string>{};
    EXPECT_EQ(Left(), fromTheStart);
}

INSTANTIATE_TEST_SUITE_P(Table, SecondSignal,
                         ::testing::Values(TSecondSignalCase{"IntThenIntSingleThread", SIGINT, SIGINT, false},
                                           TSecondSignalCase{"IntThenTermCpus", SIGINT, SIGTERM, true},
                                           TSecondSignalCase{"HupThenIntCpus", SIGHUP, SIGINT, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The run is frozen while its JSON file is half written beside the target, and both signals
// wait for it to go on: the second one ends it before the write does (no r.json), and takes the
// half-written file away.
TEST_F(CliProcessTest, ASecondSignalWhileAFileIsWrittenLeavesNoTemporaryFile)
{
    // A million times make a JSON file that takes long enough to write to catch it half done.
    TChild child({"--workload", "fibonacci", "--n", "1", "--iterations", "1000000", "--json", File("r.json")});
    std::thread drain([&child] { child.ReadOut(); });
    const auto writing = [this] {
        const std::set<std::string> names = Left();
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& name) { return name.starts_with("r.json."); });
    };
    for (int tries = 0; tries < 600000 && !writing(); ++tries)
        ::usleep(100);
    child.Signal(SIGSTOP);
    const bool halfWritten = writing();
    child.Signal(SIGINT);
    child.Signal(SIGTERM);
    child.Signal(SIGCONT);
    drain.join();
    // Which of the two comes second depends on the threads they reach.
    const int code = child.Wait();
    EXPECT_TRUE(code == 128 + SIGINT || code == 128 + SIGTERM) << code;
    ASSERT_TRUE(halfWritten) << "the file was not caught while it was written";
    EXPECT_EQ(Left(), std::set<std::string>{});
}

struct TBrokenPipeCase {
    const char* Name;
    bool Cpus;
    bool Fault;
    int ExitCode;
};

class BrokenPipe : public CliProcessTest, public ::testing::WithParamInterface<TBrokenPipeCase> {};

// A reader gone from standard output, as `| head` leaves it: the lines stop, the burn and the
// files go on to the end, and the end says so on standard error with exit code 1, unless a
// wrong result's 3 wins.
TEST_P(BrokenPipe, StopsTheLinesNotTheRun)
{
    const TBrokenPipeCase& c = GetParam();
    TChild child(c.Cpus ? EngineArgs("30", "--iterations", "300")
                        : std::vector<std::string>{"--workload", "fibonacci", "--n", "30", "--iterations", "300",
                                                   "--json", File("r.json")},
                 false, {}, c.Fault ? FaultAt(150) : std::vector<std::string>{});
    ASSERT_FALSE(child.ReadLine().empty());
    child.CloseOut();
    const std::string err = child.ReadErr();
    EXPECT_EQ(child.Wait(), c.ExitCode) << err;
    EXPECT_NE(err.find("vornex-cli: cannot write to standard output: Broken pipe"), std::string::npos) << err;

    const TJson json = Json("r.json");
    if (!c.Cpus) {
        EXPECT_EQ(json["summary"]["count"], 300);
        return;
    }
    EXPECT_TRUE(!c.Fault || json["verdict"] == "FAIL") << json["verdict"];
    EXPECT_NE(err.find("; Verdict: " + json["verdict"].get<std::string>()), std::string::npos) << err;
    for (const TJson& cpu : json["cpus"])
        EXPECT_EQ(cpu["iterations"], c.Fault && cpu["cpu"] == cpus.front() ? 150 : 300);
    EXPECT_EQ(LogEvents("r.log").back()["event"], "end");
    EXPECT_EQ(PromVerdict(), json["verdict"]);
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenPipe,
                         ::testing::Values(TBrokenPipeCase{"SingleThread", false, false, 1},
                                           TBrokenPipeCase{"Cpus", true, false, 1},
                                           TBrokenPipeCase{"CpusWithAWrongResult", true, true, 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TClosedCase {
    const char* Name;
    int Closed;
    bool Fault;
    int ExitCode;
};

class ClosedAtStart : public CliProcessTest, public ::testing::WithParamInterface<TClosedCase> {};

// A standard descriptor closed at start is no place for the log: the iteration lines and the
// FAIL line never land in it, and output to the closed stream is dropped without failing.
TEST_P(ClosedAtStart, NoStandardOutputOrErrorLandsInAFile)
{
    const TClosedCase& c = GetParam();
    TChild child({"--cpus", "all", "--workload", "whetstone", "--n", "100", "--iterations", "6", "--log", File("r.log"),
                  "--json", File("r.json"), "--sysfs-root", NoSensors},
                 false, {}, c.Fault ? FaultAt(3) : std::vector<std::string>{}, {c.Closed});
    const std::string out = child.ReadOut();
    const std::string err = child.ReadErr();
    EXPECT_EQ(child.Wait(), c.ExitCode) << err;
    if (c.Closed == 1) {
        EXPECT_EQ(err, "vornex-cli: no sensors readable on this machine\n");
    } else {
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(Lines(out).back(),
                  "Verdict: FAIL (1 wrong result on CPU " + std::to_string(cpus.front()) + ", scope cpu)");
    }

    const std::vector<TJson> events = LogEvents("r.log");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["event"], "start");
    EXPECT_EQ(events.back()["event"], "end");
    EXPECT_EQ(events.back()["verdict"], Json("r.json")["verdict"]);
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedAtStart,
                         ::testing::Values(TClosedCase{"StandardOutput", 1, false, 0},
                                           TClosedCase{"StandardErrorWithAWrongResult", 2, true, 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CliProcessTest, ShowsAProgressBarOnATerminalOnly)
{
    TChild child({"--workload", "fibonacci", "--n", "10", "--iterations", "50"}, true);
    const std::string out = child.ReadOut();
    const std::string bar = child.ReadErr();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(Lines(out).size(), 53u);
    EXPECT_TRUE(bar.starts_with("\r\033[K[--------------------]    0/50   0%  elapsed 0:00  left --:--")) << bar;
    EXPECT_NE(bar.find("    1/50   2%"), std::string::npos) << bar;
    EXPECT_TRUE(bar.ends_with("\r\033[K")) << bar;
}

// The bar is cleared before a message and drawn again after it, so the FAIL line stands on a
// line of its own.
TEST_F(CliProcessTest, AFailLineOnATerminalIsNotGluedToTheProgressBar)
{
    // Late enough for the bar to be on the terminal when the wrong result comes, and going on
    // after it.
    TChild child({"--cpus", "all", "--workload", "whetstone", "--n", "500", "--iterations", "20", "--keep-going",
                  "--sysfs-root", NoSensors},
                 true, {}, FaultAt(10));
    child.ReadOut();
    const std::string terminal = child.ReadErr();
    EXPECT_EQ(child.Wait(), 3);
    const size_t fail = terminal.find("vornex-cli: FAIL cpu=" + std::to_string(cpus.front()) + " ");
    ASSERT_NE(fail, std::string::npos) << terminal;
    ASSERT_NE(terminal.substr(0, fail).find("elapsed"), std::string::npos) << "the bar was drawn before: " << terminal;
    EXPECT_TRUE(terminal.substr(0, fail).ends_with("\r\033[K") || terminal.substr(0, fail).ends_with("\n")) << terminal;
    EXPECT_NE(terminal.find("elapsed", fail), std::string::npos) << "the bar drawn again: " << terminal;
}

} // namespace
