#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <regex>
#include <sched.h>
#include <sstream>
#include <stop_token>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "CliTestSupport.h"
#include "Json.h"
#include "TestFiles.h"
#include "burn/CpuList.h"
#include "burn/RecordStore.h"
#include "burn/TimeHistogram.h"
#include "burn/Workloads.h"
#include "cli/StatusLines.h"
#include "common/Exceptions.h"
#include "common/NumberFormat.h"
#include "platform/Cpus.h"
#include "report/EventLogReader.h"

using namespace vornex;

// vornex-cli burning every chosen CPU, as a user and a program reading its output see it.
namespace {

namespace fs = std::filesystem;

// A machine without sensors, whatever this one has, so that the tool's lines are known.
const std::string NoSensors = VORNEX_TEST_DATA "/sysfs/vm";
const std::string Desktop = VORNEX_TEST_DATA "/sysfs/desktop";

class CliEngineTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) { return temp.File(name); }
    TJson Json(const std::string& name) { return ParseJson(ReadFile(temp.Path() / name)); }
    std::vector<TJson> LogEvents(const std::string& name)
    {
        std::vector<TJson> events;
        for (const std::string& line : Lines(ReadFile(temp.Path() / name)))
            events.push_back(ParseJson(line));
        return events;
    }

    // A short run of every CPU into NAME.log and NAME.json; a fault ("CPU:ITERATION") fails it. Its
    // log holds the lines per iteration beside those per second unless `seconds` alone.
    TResult Burn(const std::string& name, const std::string& fault = "", bool secondsAlone = false)
    {
        std::vector<std::string> arguments{"--cpus",
                                           "all",
                                           "--workload",
                                           "fibonacci",
                                           "--n",
                                           "15",
                                           "--iterations",
                                           "3",
                                           "--min-stability",
                                           "0",
                                           "--log",
                                           File(name + ".log"),
                                           "--json",
                                           File(name + ".json"),
                                           "--sysfs-root",
                                           NoSensors};
        if (!secondsAlone)
            arguments.push_back("--log-iterations");
        TChild child(arguments, false, {},
                     fault.empty() ? std::vector<std::string>{} : std::vector{"VORNEX_INJECT_FAULT=" + fault});
        const std::string out = child.ReadOut();
        const std::string err = child.ReadErr();
        return {child.Wait(), out, err};
    }
    std::string FaultOnFirstCpu() const { return std::to_string(cpus.front()) + ":2"; }

    TTempDir temp{"vornex-cli-engine"};
    const std::vector<int> cpus = AllowedCpus();
};

// For every length a log may be cut to, "FAIL", "PASS" or "INCOMPLETE" by the events it holds
// whole (a wrong result from its iteration line or its error line, whichever came), or "no run".
std::vector<std::string> VerdictsHeld(const std::string& log)
{
    std::vector<std::string> verdicts;
    std::string verdict = "no run";
    bool wrong = false;
    for (const std::string& line : Lines(log)) {
        verdicts.resize(verdicts.size() + line.size(), verdict);
        const TJson event = ParseJson(line);
        wrong = wrong || event["event"] == "error" || event.value("ok", true) == false || event.value("wrong", 0) > 0;
        const bool ended = event["event"] == "end" || verdict == "PASS";
        verdict = wrong ? "FAIL" : ended ? "PASS" : "INCOMPLETE";
        verdicts.push_back(verdict);
    }
    verdicts.push_back(verdict);
    return verdicts;
}

std::string VerdictRead(const std::string& fileName)
{
    try {
        return VerdictName(Summarise(ReadEventLog(fileName).Last).Verdict);
    } catch (const Exception& error) {
        return std::string(error.what()).ends_with("holds no run of vornex-cli") ? "no run" : error.what();
    }
}

// Lines of every CPU, the three result lines, a line per CPU, the machine's error counters read,
// the warning that iterations of microseconds are dominated by the timer, and the verdict; the
// JSON and the log hold the same iterations.
TEST_F(CliEngineTest, BurnsEveryAllowedCpuAndReportsEachOne)
{
    const TResult result
        = RunTool({"--cpus", "all", "--workload", "fibonacci", "--n", "15", "--iterations", "4", "--each-iteration",
                   "--json", File("r.json"), "--log", File("r.log"), "--sysfs-root", NoSensors, "--proc-root",
                   VORNEX_TEST_DATA "/machine-signals/vm", "--slow", "1000000"});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "vornex-cli: no sensors readable on this machine\n");
    const std::vector<std::string> lines = Lines(result.Out);
    const size_t iterationLines = 4 * cpus.size();
    ASSERT_EQ(lines.size(), iterationLines + 3 + 1 + cpus.size() + 1 + 1 + 1) << result.Out;
    const std::regex iteration(R"(([0-9]+) ([1-4]) [0-9]+\.[0-9]{9})");
    for (size_t i = 0; i < iterationLines; ++i)
        EXPECT_TRUE(std::regex_match(lines[i], iteration)) << lines[i];
    EXPECT_TRUE(lines[iterationLines].starts_with("Total time ")) << lines[iterationLines];
    EXPECT_EQ(lines[lines.size() - 3], "Machine error counters: read TRM; absent MCE, MCP, THR, DFR, EDAC CE, EDAC UE");
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("Warning: the median iteration is shorter than 1,000 times"))
        << lines[lines.size() - 2];
    EXPECT_TRUE(lines.back().starts_with("Verdict: PASS") || lines.back().starts_with("Verdict: UNSTABLE"))
        << lines.back();

    const TJson json = Json("r.json");
    EXPECT_EQ(json["schema_version"], 2);
    EXPECT_EQ(json["expected"]["value"], "610");
    ASSERT_EQ(json["cpus"].size(), cpus.size());
    for (size_t i = 0; i < cpus.size(); ++i) {
        EXPECT_EQ(json["cpus"][i]["cpu"], cpus[i]);
        EXPECT_EQ(json["cpus"][i]["times_s"].size(), 4u);
        EXPECT_EQ(json["cpus"][i]["cpu_times_s"].size(), 4u);
        EXPECT_EQ(json["cpus"][i]["error_count"], 0);
    }
    EXPECT_EQ(json["statistics"]["count"], iterationLines);
    EXPECT_EQ(json["timer_dominates"], true);

    // Without --log-iterations the log sums each CPU's iterations up a second at a time.
    const std::vector<TJson> events = LogEvents("r.log");
    std::map<int, int64_t> summed;
    for (const TJson& event : events) {
        EXPECT_NE(event["event"], "iteration");
        if (event["event"] == "second")
            summed[event["cpu"].get<int>()] += event["count"].get<int64_t>();
    }
    for (const int cpu : cpus)
        EXPECT_EQ(summed[cpu], 4) << "CPU " << cpu;
    EXPECT_EQ(events.front()["event"], "start");
    EXPECT_EQ(events.back()["event"], "end");
    EXPECT_EQ(events.back()["verdict"], json["verdict"]);
}

// Lines per iteration come on request only; what follows them is the same either way.
TEST_F(CliEngineTest, IterationLinesComeOnRequestOnly)
{
    std::vector<size_t> summaryLines;
    for (const bool each : {false, true}) {
        std::vector<std::string> args{"--cpus",          "all", "--workload", "fibonacci", "--n",          "15",
                                      "--iterations",    "4",   "--slow",     "1000000",   "--sysfs-root", NoSensors,
                                      "--min-stability", "0"};
        if (each)
            args.emplace_back("--each-iteration");
        const TResult result = RunTool(args);
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        const std::vector<std::string> lines = Lines(result.Out);
        const auto total = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.starts_with("Total time "); });
        ASSERT_NE(total, lines.end()) << result.Out;
        EXPECT_EQ(static_cast<size_t>(total - lines.begin()), each ? 4 * cpus.size() : 0) << result.Out;
        summaryLines.push_back(static_cast<size_t>(lines.end() - total));
        EXPECT_TRUE(lines.back().starts_with("Verdict: PASS")) << lines.back();
    }
    EXPECT_EQ(summaryLines.front(), summaryLines.back());
}

// A status line's mean covers the iterations that ended within the second before the latest of
// those counted ended, the latest alone when it took longer, and there is none before the first.
TEST(StatusLines, TellTheMeanOfTheLastSecond)
{
    TRecordStore records(16);
    for (const auto& [start, wall] : {std::pair{0.0, 0.5}, {0.5, 1.5}, {2.0, 0.2}, {2.2, 0.4}})
        records.Append({std::llround(start * 1e9), wall, wall, false});
    EXPECT_FALSE(LastSecondMean(records, 0));
    EXPECT_DOUBLE_EQ(*LastSecondMean(records, 1), 0.5);
    EXPECT_DOUBLE_EQ(*LastSecondMean(records, 2), 1.5);
    EXPECT_DOUBLE_EQ(*LastSecondMean(records, 3), (1.5 + 0.2) / 2);
    EXPECT_DOUBLE_EQ(*LastSecondMean(records, 4), (1.5 + 0.2 + 0.4) / 3);
    EXPECT_EQ(StatusLine(65.7, 3, 12345, 0.000123456, 0),
              "status elapsed=65s cpu=3 iterations=12345 mean=0.000123456 errors=0\n");
    EXPECT_EQ(StatusLine(1.0, 0, 0, std::nullopt, 2), "status elapsed=1s cpu=0 iterations=0 mean=- errors=2\n");
}

// The CPUs of the first round of status lines in which every CPU has timed an iteration, in the
// order of their lines; an empty list when a line is no status line (the output ended first).
std::vector<int> StatusRound(TChild& child, size_t cpuCount)
{
    const std::regex status(R"(status elapsed=[0-9]+s cpu=([0-9]+) iterations=([0-9]+) mean=(-|[0-9]+\.[0-9]{9}) )"
                            R"(errors=0)");
    for (;;) {
        std::vector<int> round;
        bool timed = true;
        for (size_t i = 0; i < cpuCount; ++i) {
            const std::string line = child.ReadLine();
            std::smatch match;
            if (!std::regex_match(line, match, status)) {
                ADD_FAILURE() << "not a status line: " << line;
                return {};
            }
            round.push_back(std::stoi(match[1]));
            timed = timed && std::stoll(match[2]) > 0 && match[3] != "-";
        }
        if (timed)
            return round;
    }
}

// No option at all burns every allowed CPU; a pipe gets a status line per CPU every 5 s instead of
// a line per iteration, and a stop still ends with the table of every CPU and the verdict.
TEST_F(CliEngineTest, NoOptionBurnsEveryCpuAndTellsAPipeItsStatus)
{
    TChild child({});
    EXPECT_EQ(StatusRound(child, cpus.size()), cpus);
    child.Signal(SIGINT);
    const std::string out = child.ReadOut();
    const std::vector<std::string> lines = Lines(out);
    const std::string err = child.ReadErr();
    EXPECT_EQ(child.Wait(), 130) << err;
    EXPECT_EQ(err.find("FAIL"), std::string::npos) << err;
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.starts_with(" cpu core  pkg"); });
    ASSERT_GE(lines.end() - header, static_cast<std::ptrdiff_t>(cpus.size() + 1)) << out;
    for (size_t i = 0; i < cpus.size(); ++i)
        EXPECT_EQ(std::stoi(header[static_cast<std::ptrdiff_t>(i + 1)].substr(0, 4)), cpus[i]);
    EXPECT_EQ(lines.back(), "Verdict: INCOMPLETE (the run was stopped early)");
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
        return !std::regex_match(line, std::regex("[0-9]+ [0-9]+ [0-9.]+"));
    })) << "no line per iteration";
}

// A CPU that computes a wrong answer is named at once on standard error; the others finish.
TEST_F(CliEngineTest, AWrongResultIsNamedTheOtherCpusFinishAndTheRunFails)
{
    const int faulty = cpus.back();
    TChild child({"--cpus", "all", "--workload", "whetstone", "--n", "100", "--iterations", "6", "--json",
                  File("r.json"), "--log", File("r.log"), "--sysfs-root", NoSensors},
                 false, {}, {"VORNEX_INJECT_FAULT=" + std::to_string(faulty) + ":4"});
    const std::string out = child.ReadOut();
    const std::string err = child.ReadErr();
    EXPECT_EQ(child.Wait(), 3);
    const std::regex fail("vornex-cli: no sensors readable on this machine\nvornex-cli: FAIL cpu="
                          + std::to_string(faulty)
                          + " core=-?[0-9]+ package=-?[0-9]+ workload=whetstone n=100 iteration=4 "
                            "expected=[0-9a-f]{16} got=[0-9a-f]{16} module=7 replay: vornex-cli replay --workload "
                            "whetstone --n 100 --cpu "
                          + std::to_string(faulty) + "\nvornex-cli: RETEST cpu=" + std::to_string(faulty)
                          + " iteration=4 retest=0/10( [a-z_]+=[0-9]+:0/10)* scope=cpu\n");
    EXPECT_TRUE(std::regex_match(err, fail)) << err;
    EXPECT_NE(out.find("Verdict: FAIL (1 wrong result on CPU " + std::to_string(faulty) + ", scope cpu)"),
              std::string::npos)
        << out;

    const TJson json = Json("r.json");
    EXPECT_EQ(json["verdict"], "FAIL");
    for (const TJson& cpu : json["cpus"]) {
        const bool isFaulty = cpu["cpu"] == faulty;
        EXPECT_EQ(cpu["times_s"].size(), isFaulty ? 4u : 6u);
        EXPECT_EQ(cpu["error_count"], isFaulty ? 1 : 0);
        if (isFaulty) {
            EXPECT_EQ(cpu["errors"][0]["iteration"], 4);
            EXPECT_EQ(cpu["wrong_iterations"], TJson({4}));
        }
    }
    int errorEvents = 0;
    for (const TJson& event : LogEvents("r.log"))
        errorEvents += event["event"] == "error";
    EXPECT_EQ(errorEvents, 1);
}

// What a crash leaves: the last line cut in the middle and no end. The report still gives
// every whole iteration and says the run is incomplete.
TEST_F(CliEngineTest, ALogCutOffByACrashStillReports)
{
    const TResult run = RunTool({"--cpus", "all", "--workload", "fibonacci", "--n", "12", "--iterations", "5", "--log",
                                 File("r.log"), "--log-iterations"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<std::string> lines = Lines(ReadFile(File("r.log")));
    const auto lastIteration = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
        return line.starts_with(R"({"event":"iteration")");
    });
    ASSERT_NE(lastIteration, lines.rend());
    const auto cutAt = static_cast<size_t>(lines.rend() - lastIteration - 1);
    std::ofstream cut(File("cut.log"));
    for (size_t i = 0; i < cutAt; ++i)
        cut << lines[i] << "\n";
    cut << lines[cutAt].substr(0, 25);
    cut.close();

    const TResult report = RunTool({"report", File("cut.log"), "--json", File("cut.json")});
    EXPECT_EQ(report.ExitCode, 1) << report.Err;
    EXPECT_NE(report.Out.find("Verdict: INCOMPLETE (the log ends before the run did)"), std::string::npos)
        << report.Out;
    const TJson json = Json("cut.json");
    EXPECT_EQ(json["ended"], false);
    EXPECT_EQ(json["statistics"]["count"], 5 * cpus.size() - 1);

    const TResult whole = RunTool({"report", File("r.log")});
    EXPECT_EQ(whole.ExitCode, 0);
    EXPECT_EQ(Lines(whole.Out).back(), Lines(run.Out).back()) << "the same verdict as the run";
}

// A log is judged by the minimum stability its run was given, unless 'report' is given another
// (its iterations logged, so the stability is the run's to the digit).
TEST_F(CliEngineTest, AReportJudgesByTheRunsOwnMinimumStability)
{
    const TResult run
        = RunTool({"--cpus", "all", "--workload", "fibonacci", "--n", "16", "--iterations", "8", "--min-stability", "0",
                   "--log", File("r.log"), "--log-iterations", "--json", File("r.json")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    ASSERT_EQ(Json("r.json")["verdict"], "PASS");
    EXPECT_EQ(Lines(RunTool({"report", File("r.log")}).Out).back(), Lines(run.Out).back());
    const bool steady = Json("r.json")["stability_pct"] == 100.0;
    EXPECT_TRUE(Lines(RunTool({"report", File("r.log"), "--min-stability", "100"}).Out)
                    .back()
                    .starts_with(steady ? "Verdict: PASS" : "Verdict: UNSTABLE"));
}

// A testing aid given wrongly is refused before anything burns, never taken for no fault at all.
TEST_F(CliEngineTest, AMalformedInjectedFaultIsRefusedBeforeTheBurn)
{
    TChild child(
        {"--cpus", "all", "--workload", "fibonacci", "--n", "15", "--iterations", "3", "--json", File("r.json")}, false,
        {}, {"VORNEX_INJECT_FAULT=3:x"});
    EXPECT_EQ(child.ReadOut(), "");
    EXPECT_EQ(child.ReadErr(),
              "vornex-cli: VORNEX_INJECT_FAULT='3:x' is not CPU[,CPU...]:ITERATION[:PART[:BIT]] "
              "(whole numbers from 0, a bit up to 63, such as 3:7) or CPU[,CPU...]:pPROBABILITY[:PART[:BIT]] "
              "(above 0 and at most 1, such as 0,1:p0.2)\n");
    EXPECT_EQ(child.Wait(), 2);
    EXPECT_FALSE(fs::exists(File("r.json")));
}

// A fault that names no CPU this process may use would never strike: the run and a replay refuse it
// as they refuse a malformed one.
TEST_F(CliEngineTest, AFaultOnNoUsableCpuIsRefusedBeforeAnyWork)
{
    const std::string fault = "VORNEX_INJECT_FAULT=4096,4097:p0.5";
    const std::string message = "vornex-cli: VORNEX_INJECT_FAULT='4096,4097:p0.5' names no CPU this process may use ("
        + FormatCpuList(cpus) + "): it would never strike\n";
    TChild run({"--cpus", "all", "--workload", "fibonacci", "--n", "15", "--iterations", "3", "--json", File("r.json")},
               false, {}, {fault});
    EXPECT_EQ(run.ReadOut(), "");
    EXPECT_EQ(run.ReadErr(), message);
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_FALSE(fs::exists(File("r.json")));
    TChild replay({"replay", "--workload", "fibonacci", "--n", "15", "--cpu", std::to_string(cpus.front())}, false, {},
                  {fault});
    EXPECT_EQ(replay.ReadOut(), "");
    EXPECT_EQ(replay.ReadErr(), message);
    EXPECT_EQ(replay.Wait(), 2);
}

struct TLimitedRun {
    int ExitCode = -1;
    std::string Err;
};

// Both pipes read to their ends, standard output into `out`; standard error's text.
std::string Drain(int outFd, int errFd, std::ostream& out)
{
    std::string err;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    for (int open = 2; open > 0 && ::poll(fds, 2, 60000) > 0;)
        for (pollfd& fd : fds) {
            if (fd.revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
            if (got <= 0) {
                fd.fd = -1;
                --open;
            } else if (&fd == &fds[0]) {
                out.write(buffer, got);
            } else {
                err.append(buffer, static_cast<size_t>(got));
            }
        }
    return err;
}

// The tool as `ulimit -v` leaves it: its address space limited to `bytes`, standard output to a file,
// or with `stallSeconds` to a pipe left unread that long, as a slow reader leaves it, and then into
// the file.
TLimitedRun RunUnderAddressLimit(const std::vector<std::string>& args, rlim_t bytes, const std::string& outFile,
                                 int stallSeconds = 0)
{
    std::vector<std::string> words{VORNEX_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int err[2];
    int out[2];
    if (::pipe(err) != 0 || ::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{bytes, bytes};
        const int file = stallSeconds > 0 ? out[1] : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0 && ::setrlimit(RLIMIT_AS, &limit) == 0 && ::dup2(file, 1) >= 0 && ::dup2(err[1], 2) >= 0)
            ::execv(VORNEX_CLI, argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    ::close(out[1]);
    TLimitedRun run;
    std::ofstream drained;
    if (stallSeconds > 0) {
        ::sleep(static_cast<unsigned>(stallSeconds));
        drained.open(outFile, std::ios::binary);
    }
    run.Err = Drain(out[0], err[0], drained);
    ::close(err[0]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A duration run takes memory as it records, not a reservation for the longest run (which was
// 3 GiB a CPU): iterations of tens of nanoseconds for a second, tens of megabytes of records, fit in
// a limit of a few times that with the program itself.
TEST_F(CliEngineTest, ADurationRunWorksUnderAMemoryLimitAFewTimesWhatItRecords)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit any limit of the address space";
#endif
    const TLimitedRun run
        = RunUnderAddressLimit({"--cpus", std::to_string(cpus.front()), "--workload", "fibonacci", "--n", "1",
                                "--duration", "1s", "--each-iteration", "--sysfs-root", NoSensors},
                               rlim_t{448} << 20, File("out.txt"));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "vornex-cli: no sensors readable on this machine\n");
    const std::vector<std::string> lines = Lines(ReadFile(File("out.txt")));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.back().starts_with("Verdict: PASS") || lines.back().starts_with("Verdict: UNSTABLE"))
        << lines.back();
    const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with(" cpu core  pkg iterations");
    });
    ASSERT_NE(header, lines.end());
    const int64_t iterations = std::stoll((header + 1)->substr(15, 10));
    RecordProperty("records_mib", std::to_string(iterations * 24 / (1 << 20)));
    const auto total = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.starts_with("Total time"); });
    ASSERT_EQ(total - lines.begin(), iterations) << "a line for every iteration";
    EXPECT_TRUE((total - 1)->starts_with(std::to_string(cpus.front()) + " " + std::to_string(iterations) + " "));
}

// A reader that takes no output for seconds leaves the tool hundreds of thousands of iterations to
// tell at once: their lines and log lines go out in pieces within a tight limit, every one of them.
TEST_F(CliEngineTest, ASlowReaderCostsNoMemoryUnderATightLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit any limit of the address space";
#endif
    const TLimitedRun run
        = RunUnderAddressLimit({"--cpus", "all", "--workload", "fibonacci", "--n", "1", "--duration", "2s", "--log",
                                File("r.log"), "--log-iterations", "--each-iteration", "--sysfs-root", NoSensors},
                               rlim_t{224} << 20, File("out.txt"), 3);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "vornex-cli: no sensors readable on this machine\n");
    const std::vector<std::string> lines = Lines(ReadFile(File("out.txt")));
    const auto total = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.starts_with("Total time"); });
    ASSERT_NE(total, lines.end());
    const std::vector<std::string> log = Lines(ReadFile(File("r.log")));
    ASSERT_GE(log.size(), 2u);
    const auto logged = std::count_if(
        log.begin(), log.end(), [](const std::string& line) { return line.starts_with(R"({"event":"iteration")"); });
    EXPECT_EQ(total - lines.begin(), logged) << "a line and a log line an iteration";
    EXPECT_GT(log.size(), 100000u);
    EXPECT_EQ(ParseJson(log.back())["event"], "end");
}

// A FIFO under a testing root, where the kernel keeps a regular file, would make a read wait for
// a writer that never comes: the counters and sensors it stands for are unreadable, named so, and
// the run goes on.
TEST_F(CliEngineTest, AFifoUnderATestingRootIsUnreadableNeverWaitedFor)
{
    const int cpu = cpus.front();
    const fs::path root = temp.Path() / "root";
    const fs::path cpuDir = root / "devices/system/cpu" / ("cpu" + std::to_string(cpu));
    for (const fs::path& dir :
         {root / "devices/system/edac/mc/mc0", cpuDir / "cpufreq", cpuDir / "topology", root / "class/hwmon/hwmon0"})
        fs::create_directories(dir);
    for (const fs::path& fifo :
         {root / "interrupts", root / "devices/system/edac/mc/mc0/ce_count", cpuDir / "cpufreq/scaling_cur_freq",
          cpuDir / "topology/core_id", root / "class/hwmon/hwmon0/name", root / "class/hwmon/hwmon0/temp1_input"})
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    std::ofstream(root / "devices/system/edac/mc/mc0/ue_count") << "0\n";
    std::ofstream(cpuDir / "topology/physical_package_id") << "0\n";
    TChild child({"--cpus", std::to_string(cpu), "--workload", "fibonacci", "--n", "10", "--iterations", "2", "--json",
                  File("r.json"), "--proc-root", root.string(), "--sysfs-root", root.string()});
    std::jthread watchdog([&child](std::stop_token stop) {
        for (int tenths = 0; tenths < 300 && !stop.stop_requested(); ++tenths)
            ::usleep(100000);
        if (!stop.stop_requested())
            child.Signal(SIGKILL);
    });
    const std::string out = child.ReadOut();
    const std::string err = child.ReadErr();
    EXPECT_EQ(child.Wait(), 0) << err;
    watchdog.request_stop();
    const std::string fifo = ": it is a FIFO, not a regular file";
    EXPECT_NE(out.find("Machine error counters: read EDAC UE; unreadable MCE, MCP, TRM, THR, DFR, EDAC CE; "
                       + (root / "interrupts").string() + fifo + "; "
                       + (root / "devices/system/edac/mc/mc0/ce_count").string() + fifo + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(err, "vornex-cli: no sensors readable on this machine\n");
    EXPECT_EQ(Json("r.json")["cpus"][0]["core"], -1) << "a core that the system does not tell";
}

struct TAddressLimitCase {
    const char* Workload;
    rlim_t MiB;
    // Small, where the size of n takes no memory.
    int32_t N;
};

class AddressLimit : public CliEngineTest, public ::testing::WithParamInterface<TAddressLimitCase> {};

// Under any address-space limit a run ends as the contract says, never by an abort: with a verdict,
// its JSON and its log's end, or, when the limit cannot hold the run, with a message before any work.
// The memory kernel's own buffer fits what the limit leaves: from 600 MiB on it burns.
TEST_P(AddressLimit, EndsWithAVerdictAndFilesOrAMessageBeforeAnyWork)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit any limit of the address space";
#endif
    const auto [workload, mib, n] = GetParam();
    const TLimitedRun run = RunUnderAddressLimit({"--workload", workload, "--n", std::to_string(n), "--duration", "0.3",
                                                  "--min-stability", "0", "--json", File("r.json"), "--log",
                                                  File("r.log"), "--sysfs-root", NoSensors},
                                                 mib << 20, File("out.txt"));
    const std::vector<std::string> lines = Lines(ReadFile(File("out.txt")));
    if (lines.empty()) {
        EXPECT_EQ(run.ExitCode, 1) << run.Err;
        EXPECT_NE(run.Err.find("vornex-cli: the address-space limit (ulimit -v) leaves this process "),
                  std::string::npos)
            << run.Err;
        EXPECT_FALSE(fs::exists(File("r.json")));
        return;
    }
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(lines.back().starts_with("Verdict: PASS (")) << lines.back();
    EXPECT_EQ(Json("r.json")["verdict"], "PASS");
    EXPECT_EQ(LogEvents("r.log").back()["event"], "end");
}

std::vector<TAddressLimitCase> AddressLimitCases()
{
    std::vector<TAddressLimitCase> cases;
    for (const TWorkload* workload : Workloads())
        cases.push_back({workload->Name, 600, IsSeeded(*workload) ? workload->DefaultN : workload->MinN});
    for (const rlim_t mib : {100, 224, 1024, 2048})
        cases.push_back({"memory", mib, RegisteredWorkload("memory").DefaultN});
    for (const rlim_t mib : {224, 1024})
        cases.push_back({"all", mib, 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, AddressLimit, ::testing::ValuesIn(AddressLimitCases()), [](const auto& info) {
    return std::string(info.param.Workload) + "_" + std::to_string(info.param.MiB) + "MiB";
});

// A --size beyond what the limit leaves is refused with the most that fits, before any work.
TEST_F(CliEngineTest, ASizeBeyondTheAddressSpaceLimitIsRefusedBeforeAnyWork)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit any limit of the address space";
#endif
    const TLimitedRun run = RunUnderAddressLimit(
        {"--workload", "memory", "--cpus", std::to_string(cpus.front()), "--size", "1G", "--json", File("r.json")},
        rlim_t{600} << 20, File("out.txt"));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(std::regex_match(run.Err,
                                 std::regex("vornex-cli: --size: buffers of 1073741824 bytes for 1 CPU, "
                                            "three reference passes and a retest would take more than the "
                                            "[0-9]+ MiB that the address-space limit \\(ulimit -v\\) leaves "
                                            "beside the threads' stacks: the most that fits is --size "
                                            "[0-9]+M\n")))
        << run.Err;
    EXPECT_EQ(ReadFile(File("out.txt")), "");
    EXPECT_FALSE(fs::exists(File("r.json")));
}

// In a locale of decimal commas the verdict's figures are written as the table's above it.
TEST_F(CliEngineTest, TheVerdictHasTheSeparatorsOfTheTable)
{
    const int cpu = cpus.front();
    const TResult result = RunTool({"--cpus", std::to_string(cpu), "--workload", "fibonacci", "--n", "15",
                                    "--iterations", "4", "--min-stability", "100", "--sysfs-root", NoSensors},
                                   TFormatSettings{",", "."});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const std::vector<std::string> lines = Lines(result.Out);
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.starts_with(" cpu core"); });
    ASSERT_TRUE(header != lines.end() && header + 1 != lines.end()) << result.Out;
    std::smatch figures;
    ASSERT_TRUE(std::regex_search(*(header + 1), figures,
                                  std::regex(R"( ([0-9]+,[0-9]) +[0-9]+,[0-9] +[0-9]+ +[0-9]+ +[0-9.]+,[0-9]{2}$)")))
        << *(header + 1);
    // A single CPU's stability is the run's.
    const std::string stability = figures[1];
    EXPECT_EQ(lines.back(),
              stability == "100,0" ? "Verdict: PASS (stability 100,0 %)"
                                   : "Verdict: UNSTABLE (stability " + stability + " % on CPU " + std::to_string(cpu)
                      + ", below 100,0 %)");
}

// The metrics file at the end holds the figures the JSON holds, and nothing is left beside
// it; the node exporter reads it in test/deploy/node-exporter.sh.
TEST_F(CliEngineTest, MetricsFileEndsWithTheRunsFigures)
{
    const TResult result = RunTool({"--cpus", "all", "--workload", "fibonacci", "--n", "18", "--iterations", "5",
                                    "--json", File("r.json"), "--prom", File("r.prom")});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const TJson json = Json("r.json");
    std::map<std::string, double> samples;
    for (const std::string& line : Lines(ReadFile(File("r.prom"))))
        if (!line.starts_with("#"))
            samples[line.substr(0, line.rfind(' '))] = std::strtod(line.c_str() + line.rfind(' ') + 1, nullptr);
    const auto sample = [&](const std::string& series) {
        EXPECT_EQ(samples.count(series), 1u) << series;
        return samples[series];
    };
    for (const TJson& cpu : json["cpus"]) {
        const std::string labels = "{cpu=\"" + std::to_string(cpu["cpu"].get<int>()) + "\"}";
        EXPECT_EQ(sample("vornex_cpu_iterations_total" + labels), 5.0);
        EXPECT_EQ(sample("vornex_cpu_errors_total" + labels), 0.0);
        EXPECT_EQ(sample("vornex_cpu_median_iteration_seconds" + labels), cpu["statistics"]["median_s"]);
        EXPECT_EQ(sample("vornex_cpu_last_iteration_seconds" + labels), cpu["times_s"].back());
        EXPECT_DOUBLE_EQ(sample("vornex_cpu_stability_ratio" + labels),
                         cpu["statistics"]["stability_pct"].get<double>() / 100.0);
    }
    EXPECT_EQ(sample("vornex_verdict{verdict=\"" + json["verdict"].get<std::string>() + "\"}"), 1.0);
    EXPECT_EQ(sample(R"(vornex_verdict{verdict="RUNNING"})"), 0.0);
    for (const auto& entry : fs::directory_iterator(temp.Path()))
        EXPECT_TRUE(entry.path().extension() == ".json" || entry.path().extension() == ".prom") << entry.path();
}

// A metrics file that cannot be written stops the run before any CPU burns.
TEST_F(CliEngineTest, AnUnwritableMetricsFileStopsTheRunBeforeItStarts)
{
    const std::string missing = File("missing/r.prom");
    const TResult result = RunTool({"--cpus", "all", "--iterations", "3", "--prom", missing});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "vornex-cli: Cannot create file \"" + missing + "\". No such file or directory\n");
}

// The process's affinity mask is the set "all" means, as under taskset.
TEST_F(CliEngineTest, AllMeansTheCpusThisProcessMayUse)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus.front(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    TChild all({"--cpus", "all", "--workload", "fibonacci", "--n", "5", "--iterations", "2", "--json", File("r.json")});
    const std::string out = all.ReadOut();
    const int code = all.Wait();
    std::string refused;
    int refusedCode = 0;
    if (cpus.size() > 1) {
        TChild other({"--cpus", std::to_string(cpus.back()), "--iterations", "1"});
        other.ReadOut();
        refused = other.ReadErr();
        refusedCode = other.Wait();
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);

    EXPECT_EQ(code, 0) << out;
    ASSERT_EQ(Json("r.json")["cpus"].size(), 1u);
    EXPECT_EQ(Json("r.json")["cpus"][0]["cpu"], cpus.front());
    if (cpus.size() > 1) {
        EXPECT_EQ(refusedCode, 2);
        EXPECT_NE(refused.find(std::to_string(cpus.back())), std::string::npos) << refused;
    }
}

// Clock and temperature of each CPU beside its times, in the summary, the JSON, the log, the
// report read back from it and the metrics.
TEST_F(CliEngineTest, SensorsShowBesideTheTimes)
{
    const TResult result = RunTool({"--cpus", std::to_string(cpus.front()), "--workload", "fibonacci", "--n", "22",
                                    "--iterations", "3", "--json", File("r.json"), "--log", File("r.log"), "--prom",
                                    File("r.prom"), "--sysfs-root", Desktop});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_TRUE(result.Err.starts_with("vornex-cli: sensors: clock on 4 of 4 CPUs")) << result.Err;
    const std::vector<std::string> lines = Lines(result.Out);
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.starts_with(" cpu  clock MHz:"); });
    ASSERT_NE(header, lines.end()) << result.Out;

    const TJson cpu = Json("r.json")["cpus"][0];
    const TJson& sensors = cpu["sensors"];
    EXPECT_GT(sensors["clock_mhz"]["median"].get<double>(), 0.0);
    EXPECT_GT(sensors["temperature_c"]["max"].get<double>(), 0.0);
    EXPECT_EQ(sensors["throttled"], 0);
    ASSERT_EQ(cpu["clock_mhz"].size(), 3u);
    EXPECT_EQ(cpu["clock_mhz"][0], sensors["clock_mhz"]["median"]);
    for (const TJson& event : LogEvents("r.log"))
        if (event["event"] == "iteration") {
            EXPECT_EQ(event["clock_mhz"], sensors["clock_mhz"]["median"]);
        }

    const std::string metrics = ReadFile(File("r.prom"));
    const auto metric = [&](const std::string& name) {
        const std::string series = name + "{cpu=\"" + std::to_string(cpus.front()) + "\"} ";
        const size_t at = metrics.find(series);
        EXPECT_NE(at, std::string::npos) << series << " in\n" << metrics;
        return at == std::string::npos ? 0.0 : std::strtod(metrics.c_str() + at + series.size(), nullptr);
    };
    EXPECT_DOUBLE_EQ(metric("vornex_cpu_clock_hertz"), sensors["clock_mhz"]["median"].get<double>() * 1e6);
    EXPECT_DOUBLE_EQ(metric("vornex_cpu_temperature_celsius"), sensors["temperature_c"]["max"].get<double>());

    const TResult report = RunTool({"report", File("r.log")});
    const std::vector<std::string> reported = Lines(report.Out);
    EXPECT_NE(std::find(reported.begin(), reported.end(), *(header + 1)), reported.end()) << report.Out;
}

// The fixture's clocks stand still, so each CPU reaches its own in its turns; the log read back
// tells the same. Without clock sensors the line says so.
TEST_F(CliEngineTest, EachCpusClockReachedAloneIsToldBesideTheHighest)
{
    std::vector<int> tested;
    for (const int cpu : cpus)
        if (cpu < 4 && tested.size() < 2)
            tested.push_back(cpu);
    std::string cpuList;
    std::string expected = "Reached clock while alone: ";
    std::vector<double> clocks;
    for (const int cpu : tested) {
        clocks.push_back(
            std::stod(ReadFile(Desktop + "/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_cur_freq"))
            / 1000.0);
        cpuList += (cpuList.empty() ? "" : ",") + std::to_string(cpu);
        expected += std::string(clocks.size() > 1 ? ", " : "") + "CPU " + std::to_string(cpu) + " "
            + FormatFloatNumber(clocks.back(), 10, 0, {}) + " MHz";
    }
    expected += " (highest " + FormatFloatNumber(*std::max_element(clocks.begin(), clocks.end()), 10, 0, {}) + " MHz)";
    const TResult run = RunTool({"--cpus", cpuList, "--workload", "fibonacci", "--n", "20", "--cycle", "0.3s", "--idle",
                                 "0.1s", "--json", File("r.json"), "--log", File("r.log"), "--sysfs-root", Desktop});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << " in\n" << run.Out;
    const TJson json = Json("r.json");
    for (size_t i = 0; i < tested.size(); ++i)
        EXPECT_NEAR(json["cpus"][i]["reached_clock_mhz"].get<double>(), clocks[i], 1e-9);
    EXPECT_NEAR(json["highest_clock_mhz"].get<double>(), *std::max_element(clocks.begin(), clocks.end()), 1e-9);
    EXPECT_EQ(json["settings"]["idle_s"], 0.1);
    const TResult report = RunTool({"report", File("r.log"), "--json", File("report.json")});
    const std::vector<std::string> reported = Lines(report.Out);
    EXPECT_NE(std::find(reported.begin(), reported.end(), expected), reported.end()) << report.Out;
    EXPECT_EQ(Json("report.json")["highest_clock_mhz"], json["highest_clock_mhz"]);
    EXPECT_EQ(Json("report.json")["settings"]["idle_s"], 0.1);

    const TResult blind = RunTool({"--cpus", cpuList, "--workload", "fibonacci", "--n", "20", "--cycle", "0.05s",
                                   "--json", File("blind.json"), "--sysfs-root", NoSensors});
    ASSERT_EQ(blind.ExitCode, 0) << blind.Err;
    EXPECT_NE(blind.Out.find("\nReached clock while alone: not known, no clock sensor was read\n"), std::string::npos)
        << blind.Out;
    EXPECT_TRUE(Json("blind.json")["highest_clock_mhz"].is_null());
    EXPECT_TRUE(Json("blind.json")["cpus"][0]["reached_clock_mhz"].is_null());
}

// A log cut at any byte, as a crash or a full disk leaves it, gives the verdict of the events
// it holds whole: a wrong result is FAIL even when its error line (or its iteration or second
// line) was cut off. Logs of seconds alone and of seconds and iterations alike.
TEST_F(CliEngineTest, ALogCutAtAnyByteGivesTheVerdictOfWhatItHolds)
{
    ASSERT_EQ(Burn("failed", FaultOnFirstCpu()).ExitCode, 3);
    ASSERT_EQ(Burn("passed").ExitCode, 0);
    ASSERT_EQ(Burn("failed-seconds", FaultOnFirstCpu(), true).ExitCode, 3);
    ASSERT_EQ(Burn("passed-seconds", "", true).ExitCode, 0);
    for (const std::string name : {"failed", "passed", "failed-seconds", "passed-seconds"}) {
        const std::string log = ReadFile(File(name + ".log"));
        const std::vector<std::string> held = VerdictsHeld(log);
        ASSERT_EQ(held.size(), log.size() + 1);
        ASSERT_EQ(held.back(), name.starts_with("failed") ? "FAIL" : "PASS");
        std::ostringstream misread;
        for (size_t bytes = 0; bytes <= log.size(); ++bytes) {
            // A new file each time: truncating one costs a flush to disk on some file systems.
            const std::string cut = File(name + "-" + std::to_string(bytes) + ".log");
            std::ofstream(cut, std::ios::binary) << log.substr(0, bytes);
            const std::string read = VerdictRead(cut);
            fs::remove(cut);
            if (read != held[bytes] && misread.tellp() < 500)
                misread << "\n" << bytes << " bytes: " << read << " for " << held[bytes];
        }
        EXPECT_EQ(misread.str(), "") << name << ".log cut after";
    }
}

// A log of seconds gives back each CPU's figures within the histogram's error (0.1 %), its counts
// and extremes exact, in about a kilobyte a CPU and second for iterations of microseconds. (A log of
// both kinds counts each iteration once: the tests that burn with Burn() hold its report to the run.)
TEST_F(CliEngineTest, ALogOfSecondsReportsTheRunsFiguresInAKilobyteACpuAndSecond)
{
    const TResult run = RunTool({"--cpus", "all", "--workload", "fibonacci", "--n", "15", "--duration", "3s",
                                 "--min-stability", "0", "--json", File("r.json"), "--log", File("r.log")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const TResult report = RunTool({"report", File("r.log"), "--json", File("report.json")});
    ASSERT_EQ(report.ExitCode, 0) << report.Err;
    EXPECT_TRUE(Lines(report.Out).back().starts_with("Verdict: PASS")) << report.Out;
    const TJson live = Json("r.json");
    const TJson read = Json("report.json");
    for (size_t i = 0; i < cpus.size(); ++i) {
        const TJson& want = live["cpus"][i]["statistics"];
        const TJson& got = read["cpus"][i]["statistics"];
        for (const char* exact : {"count", "min_s", "max_s", "preempted"})
            EXPECT_EQ(got[exact], want[exact]) << exact;
        EXPECT_EQ(read["cpus"][i]["iterations"], live["cpus"][i]["iterations"]);
        for (const char* near : {"median_s", "p5_s", "p95_s"})
            EXPECT_NEAR(got[near].get<double>(), want[near].get<double>(),
                        want[near].get<double>() * TTimeHistogram::RelativeError)
                << near;
        EXPECT_NEAR(got["mean_s"].get<double>(), want["mean_s"].get<double>(), want["mean_s"].get<double>() * 1e-9);
    }
    EXPECT_EQ(read["statistics"]["count"], live["statistics"]["count"]);

    size_t seconds = 0;
    size_t bytes = 0;
    for (const std::string& line : Lines(ReadFile(File("r.log"))))
        if (line.starts_with(R"({"event":"second")")) {
            ++seconds;
            bytes += line.size() + 1;
            EXPECT_LT(line.size(), 4096u) << line;
        }
    // Some 800 bytes on an idle machine; a busy one spreads the times over more buckets.
    EXPECT_GE(seconds, 3 * cpus.size());
    EXPECT_LT(bytes / seconds, 1536u) << "bytes a CPU and second";
}

// A second vornex-cli is turned away from a log the first is writing, before it burns; once
// the first is done the log takes the next run.
TEST_F(CliEngineTest, ALogTakesOneWriterAtATime)
{
    const std::string cpu = std::to_string(cpus.front());
    TChild first({"--cpus", cpu, "--workload", "fibonacci", "--n", "22", "--duration", "1h", "--log", File("r.log"),
                  "--each-iteration"});
    ASSERT_FALSE(first.ReadLine().empty());
    const TResult second
        = RunTool({"--cpus", cpu, "--workload", "fibonacci", "--iterations", "1", "--log", File("r.log")});
    first.Signal(SIGINT);
    first.ReadOut();
    EXPECT_EQ(first.Wait(), 130);

    EXPECT_EQ(second.ExitCode, 1);
    EXPECT_EQ(second.Out, "");
    EXPECT_EQ(second.Err,
              "vornex-cli: the log \"" + File("r.log")
                  + "\" is being written by another vornex-cli; a log takes one run at a time\n");
    const TEventLogContents log = ReadEventLog(File("r.log"));
    EXPECT_EQ(log.Runs.size(), 1u);
    EXPECT_TRUE(log.Last.Ended);

    EXPECT_EQ(RunTool({"--cpus", cpu, "--workload", "fibonacci", "--iterations", "1", "--log", File("r.log")}).ExitCode,
              0);
    EXPECT_EQ(ReadEventLog(File("r.log")).Runs.size(), 2u);
}

// Two runs in one log as older versions or a file system without locks could leave them:
// lines of two writers interleaved, runs without ids one after the other, and a run glued
// onto the line a crash cut. Each run is judged on its own, the last one in full; the report
// says that the earlier one failed.
TEST_F(CliEngineTest, TheRunsOfOneLogAreKeptApart)
{
    ASSERT_EQ(Burn("a", FaultOnFirstCpu()).ExitCode, 3);
    const TResult b = Burn("b");
    ASSERT_EQ(b.ExitCode, 0) << b.Err;
    const std::vector<std::string> a = Lines(ReadFile(File("a.log")));
    const std::vector<std::string> bLines = Lines(ReadFile(File("b.log")));
    const auto withoutIds
        = [](const std::string& line) { return std::regex_replace(line, std::regex(R"("run":"[0-9a-f]{8}",)"), ""); };
    std::string interleaved;
    for (size_t i = 0; i < std::max(a.size(), bLines.size()); ++i)
        for (const std::vector<std::string>* lines : {&a, &bLines})
            if (i < lines->size())
                interleaved += (*lines)[i] + "\n";
    std::string oldStyle;
    for (const std::string& line : a)
        oldStyle += withoutIds(line) + "\n";
    std::string glued = oldStyle.substr(0, oldStyle.size() - 30);
    for (const std::string& line : bLines) {
        oldStyle += withoutIds(line) + "\n";
        glued += withoutIds(line) + "\n";
    }

    for (const auto& [name, text] :
         {std::pair{"interleaved", interleaved}, {"old style", oldStyle}, {"glued", glued}}) {
        std::ofstream(File("two.log"), std::ios::binary) << text;
        const TResult report = RunTool({"report", File("two.log"), "--json", File("two.json")});
        EXPECT_EQ(report.ExitCode, 0) << name << "\n" << report.Err;
        const std::vector<std::string> lines = Lines(report.Out);
        ASSERT_GE(lines.size(), 4u) << name;
        const std::string failed = "FAIL (1 wrong result on CPU " + std::to_string(cpus.front()) + ", scope cpu)";
        EXPECT_TRUE(lines[0].starts_with("Run 1 of 2") && lines[0].ends_with(failed)) << name << "\n" << lines[0];
        EXPECT_TRUE(lines[1].starts_with("Run 2 of 2") && lines[1].find(", PASS (") != std::string::npos)
            << name << "\n"
            << lines[1];
        EXPECT_EQ(lines[lines.size() - 2],
                  "An earlier run in this log did not pass: run 1 (FAIL); the verdict below is the last run's.")
            << name;
        EXPECT_EQ(lines.back(), Lines(b.Out).back()) << name;
        EXPECT_EQ(Json("two.json"), Json("b.json")) << name;
    }
}

// A run appended to a log whose last line a full disk cut starts on a line of its own.
TEST_F(CliEngineTest, ARunAppendedToACutLogStartsOnAFreshLine)
{
    ASSERT_EQ(Burn("a").ExitCode, 0);
    const std::string cut = ReadFile(File("a.log")).substr(0, ReadFile(File("a.log")).size() - 30);
    fs::rename(File("a.log"), File("b.log"));
    std::ofstream(File("b.log"), std::ios::binary) << cut;
    const TResult b = Burn("b");
    ASSERT_EQ(b.ExitCode, 0) << b.Err;

    const std::string log = ReadFile(File("b.log"));
    ASSERT_TRUE(log.starts_with(cut + "\n{\"event\":\"start\"")) << log.substr(cut.size() - 40, 80);
    const TResult report = RunTool({"report", File("b.log"), "--json", File("report.json")});
    EXPECT_EQ(report.ExitCode, 0) << report.Err;
    EXPECT_TRUE(Lines(report.Out)[0].ends_with("INCOMPLETE (the log ends before the run did)")) << report.Out;
    EXPECT_EQ(Lines(report.Out).back(), Lines(b.Out).back());
    EXPECT_EQ(Json("report.json"), Json("b.json"));
}

// What 'report' makes of a log is what the run wrote: every error in full, the sensors'
// figures, the statistics and the machine it ran on.
TEST_F(CliEngineTest, AReportsJsonIsTheRunsOwn)
{
    TChild run({"--cpus", "all", "--workload", "fibonacci", "--n", "20", "--iterations", "4", "--keep-going", "--slow",
                "12.5", "--json", File("r.json"), "--log", File("r.log"), "--log-iterations", "--sysfs-root", Desktop},
               false, {}, {"VORNEX_INJECT_FAULT=" + FaultOnFirstCpu()});
    run.ReadOut();
    run.ReadErr();
    ASSERT_EQ(run.Wait(), 3);
    const TResult report = RunTool({"report", File("r.log"), "--json", File("report.json")});
    EXPECT_EQ(report.ExitCode, 3) << report.Err;

    const TJson json = Json("r.json");
    ASSERT_EQ(json["cpus"][0]["errors"].size(), 1u);
    EXPECT_EQ(Json("report.json")["cpus"][0]["errors"], json["cpus"][0]["errors"]);
    EXPECT_EQ(json["settings"]["slow_pct"], 12.5);
    EXPECT_EQ(Json("report.json"), json);
}

// A FIFO, a directory and a device are refused at once, never waited on nor read.
TEST_F(CliEngineTest, AReportReadsOnlyRegularFiles)
{
    ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
    for (const auto& [path, kind] :
         {std::pair{File("fifo"), "a FIFO"}, {temp.Path().string(), "a directory"}, {"/dev/zero", "a device"}}) {
        TChild report({"report", path});
        const std::string err = report.ReadErr();
        if (err.empty()) {
            ADD_FAILURE() << "still reading " << path;
            continue;
        }
        EXPECT_EQ(err, "vornex-cli: Cannot open file \"" + path + "\". It is " + kind + ", not a regular file\n");
        EXPECT_EQ(report.Wait(), 1);
    }
}

} // namespace

namespace {

// A seeded kernel's wrong word reaches the FAIL line, the JSON and the log with its slice and the
// flipped bit, and a log read back gives the same errors and seed as the run's own JSON.
TEST_F(CliEngineTest, ASeededKernelsWrongBitIsNamedInEveryOutputAndReadBack)
{
    const std::string faulty = std::to_string(cpus.back());
    TChild child({"--workload", "int", "--n", "4", "--iterations", "30", "--seed", "99", "--min-stability", "0",
                  "--log", File("r.log"), "--json", File("r.json"), "--sysfs-root", NoSensors},
                 false, {}, {"VORNEX_INJECT_FAULT=" + faulty + ":20:7:3"});
    const std::string out = child.ReadOut();
    const std::string err = child.ReadErr();
    ASSERT_EQ(child.Wait(), 3) << err;
    EXPECT_NE(err.find("FAIL cpu=" + faulty), std::string::npos) << err;
    EXPECT_NE(err.find(" iteration=20 "), std::string::npos) << err;
    EXPECT_NE(err.find(" element=7 slice=0 xor=0x0000000000000008"), std::string::npos) << err;
    EXPECT_NE(out.find("\nSeed 99\n"), std::string::npos) << out;

    const TJson run = Json("r.json");
    EXPECT_EQ(run["settings"]["seed"], 99);
    const TResult report = RunTool({"report", File("r.log"), "--json", File("report.json")});
    EXPECT_EQ(report.ExitCode, 3) << report.Err;
    const TJson readBack = Json("report.json");
    EXPECT_EQ(readBack["settings"]["seed"], 99);
    for (size_t i = 0; i < cpus.size(); ++i)
        EXPECT_EQ(readBack["cpus"][i]["errors"], run["cpus"][i]["errors"]) << "CPU " << cpus[i];
}

} // namespace

namespace {

// A machine check raised while the tool burns fails the run by the CPU it names, and the log
// read back tells the same.
TEST_F(CliEngineTest, AMachineCheckDuringTheRunFailsItAndTheLogTellsTheSame)
{
    const std::string interrupts = ReadFile(VORNEX_TEST_DATA "/machine-signals/intel/interrupts");
    std::ofstream(File("interrupts")) << interrupts;
    TChild run({"--cpus", "all", "--workload", "fibonacci", "--n", "25", "--duration", "0.5", "--min-stability", "0",
                "--log", File("r.log"), "--json", File("r.json"), "--proc-root", temp.Path().string(), "--sysfs-root",
                NoSensors});
    // The counters are first read before the log's start is written.
    for (int wait = 0; wait < 2000 && ReadFile(temp.Path() / "r.log").find("\"start\"") == std::string::npos; ++wait)
        ::usleep(1000);
    std::string raised = interrupts;
    raised.replace(raised.find("MCE:          0"), 15, "MCE:          1");
    // Replaced whole, as the kernel's file reads.
    std::ofstream(File("interrupts.new")) << raised;
    fs::rename(File("interrupts.new"), File("interrupts"));
    const std::string out = run.ReadOut();
    run.ReadErr();
    const int code = run.Wait();
    EXPECT_EQ(code, 3) << out;
    EXPECT_NE(out.find(" s MCE +1 on CPU 0 (uncorrected)\n"), std::string::npos) << out;
    const std::string verdict = "Verdict: FAIL (1 uncorrected hardware error: MCE on CPU 0)";
    EXPECT_NE(out.find(verdict), std::string::npos) << out;

    const TJson signals = Json("r.json")["machine_signals"];
    EXPECT_EQ(signals["uncorrected"], 1);
    ASSERT_EQ(signals["events"].size(), 1u);
    EXPECT_EQ(signals["events"][0]["signal"], "MCE");
    EXPECT_EQ(signals["events"][0]["cpu"], 0);
    EXPECT_EQ(signals["sources"][0], (TJson{{"signal", "MCE"}, {"status", "read"}}));

    const TResult report = RunTool({"report", File("r.log"), "--json", File("report.json")});
    EXPECT_EQ(report.ExitCode, code) << report.Err;
    EXPECT_NE(report.Out.find(verdict), std::string::npos) << report.Out;
    EXPECT_EQ(Json("report.json")["machine_signals"], signals);
}

} // namespace

namespace {

// The interrupts file under the test's folder replaced whole, as the kernel's file reads.
void ReplaceInterrupts(const fs::path& folder, const std::string& text)
{
    std::ofstream(folder / "interrupts.new") << text;
    fs::rename(folder / "interrupts.new", folder / "interrupts");
}

// An MCE row missing when the run starts that appears and then rises is read in the summary, and
// in the report of the log, whose start said it was absent: never "absent MCE" beside its rise.
TEST_F(CliEngineTest, AMachineCheckRowThatAppearsDuringTheRunIsReadBesideItsRise)
{
    const std::string interrupts = ReadFile(VORNEX_TEST_DATA "/machine-signals/intel/interrupts");
    const size_t mce = interrupts.find("MCE:");
    ReplaceInterrupts(temp.Path(), std::string(interrupts).erase(mce, interrupts.find('\n', mce) + 1 - mce));
    TChild run({"--cpus", "all", "--workload", "fibonacci", "--n", "25", "--duration", "3.5", "--min-stability", "0",
                "--log", File("r.log"), "--proc-root", temp.Path().string(), "--sysfs-root", NoSensors});
    for (int wait = 0; wait < 2000 && ReadFile(temp.Path() / "r.log").find("\"start\"") == std::string::npos; ++wait)
        ::usleep(1000);
    ReplaceInterrupts(temp.Path(), interrupts);
    ::usleep(1500000);
    std::string raised = interrupts;
    raised.replace(raised.find("MCE:          0"), 15, "MCE:          1");
    ReplaceInterrupts(temp.Path(), raised);
    const std::string out = run.ReadOut();
    run.ReadErr();
    EXPECT_EQ(run.Wait(), 3) << out;
    const std::string counters = "Machine error counters: read MCE, MCP, TRM, THR, DFR; absent EDAC CE, EDAC UE\n";
    EXPECT_NE(out.find(counters), std::string::npos) << out;
    EXPECT_NE(out.find(" s MCE +1 on CPU 0 (uncorrected)\n"), std::string::npos) << out;
    const TResult report = RunTool({"report", File("r.log")});
    EXPECT_EQ(report.ExitCode, 3) << report.Err;
    EXPECT_NE(report.Out.find(counters), std::string::npos) << report.Out;
}

} // namespace

namespace {

// Strict is a setting of the run: its JSON and its log hold it, and the log's report judges and
// exits as the run did (its iterations logged, so the stability is the run's to the digit); a log from before runs
// recorded it reads as not strict unless report is given --strict.
TEST_F(CliEngineTest, AStrictRunsLogReportsAsStrictly)
{
    const TResult run = RunTool({"--cpus", "all", "--workload", "fibonacci", "--n", "15", "--iterations", "20",
                                 "--min-stability", "100", "--strict", "--log", File("r.log"), "--log-iterations",
                                 "--json", File("r.json"), "--sysfs-root", NoSensors});
    ASSERT_EQ(run.ExitCode, 4) << run.Out;
    EXPECT_EQ(Json("r.json")["settings"]["strict"], true);
    EXPECT_EQ(LogEvents("r.log").front()["settings"]["strict"], true);
    const TResult report = RunTool({"report", File("r.log")});
    EXPECT_EQ(report.ExitCode, 4) << report.Err;
    EXPECT_EQ(Lines(report.Out).back(), Lines(run.Out).back());

    std::string old = ReadFile(File("r.log"));
    old.erase(old.find(",\"strict\":true"), 14);
    std::ofstream(File("old.log")) << old;
    EXPECT_EQ(RunTool({"report", File("old.log")}).ExitCode, 0);
    EXPECT_EQ(RunTool({"report", File("old.log"), "--strict"}).ExitCode, 4);
}

// A corrected hardware error fails a strict run, and its log's report says the same.
TEST_F(CliEngineTest, ACorrectedErrorFailsAStrictRunAndItsReport)
{
    const std::string interrupts = ReadFile(VORNEX_TEST_DATA "/machine-signals/intel/interrupts");
    ReplaceInterrupts(temp.Path(), interrupts);
    TChild run({"--cpus", "all", "--workload", "fibonacci", "--n", "25", "--duration", "1", "--min-stability", "0",
                "--strict", "--log", File("r.log"), "--proc-root", temp.Path().string(), "--sysfs-root", NoSensors});
    for (int wait = 0; wait < 2000 && ReadFile(temp.Path() / "r.log").find("\"start\"") == std::string::npos; ++wait)
        ::usleep(1000);
    std::string raised = interrupts;
    raised.replace(raised.find("THR:          0"), 15, "THR:          1");
    ReplaceInterrupts(temp.Path(), raised);
    const std::string out = run.ReadOut();
    run.ReadErr();
    EXPECT_EQ(run.Wait(), 3) << out;
    const std::string verdict = "Verdict: FAIL (1 corrected hardware error: THR on CPU 0, which a strict run fails)";
    EXPECT_EQ(Lines(out).back(), verdict);
    const TResult report = RunTool({"report", File("r.log")});
    EXPECT_EQ(report.ExitCode, 3) << report.Err;
    EXPECT_EQ(Lines(report.Out).back(), verdict);
}

} // namespace

namespace {

// A seeded kernel's log leaves out the run's expected answer, which changes every slice; the
// others keep theirs, and a log that wrote an empty one still reads.
TEST_F(CliEngineTest, OnlyARunWithOneAnswerLogsIt)
{
    for (const char* workload : {"int", "fibonacci"}) {
        const TResult run
            = RunTool({"--cpus", "all", "--workload", workload, "--n", "15", "--iterations", "2", "--min-stability",
                       "0", "--log", File(std::string(workload) + ".log"), "--sysfs-root", NoSensors});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const TJson start = LogEvents(std::string(workload) + ".log").front();
        EXPECT_EQ(start.contains("expected"), workload == std::string("fibonacci")) << start.dump();
    }
    EXPECT_EQ(LogEvents("fibonacci.log").front()["expected"], (TJson{{"value", "610"}}));
    std::string old = ReadFile(File("int.log"));
    old.insert(old.find(",\"timer_cost_s\""), ",\"expected\":{}");
    std::ofstream(File("old.log")) << old;
    const TResult report = RunTool({"report", File("old.log")});
    EXPECT_EQ(report.ExitCode, 0) << report.Err;
    EXPECT_EQ(Lines(report.Out).back(), Lines(RunTool({"report", File("int.log")}).Out).back());
}

} // namespace
