/*
 * Feeds ReadEventLog log files and checks the runs, summaries and error texts that come back. The
 * first half starts from two constant sets of lines, Passed and Summed: a test copies a set,
 * alters or cuts the copy, and writes it to the file of the EventLogFile fixture. The second half
 * has TEventLog write a run of random times, keeps the same times in memory, and compares what
 * Summarise makes of the log with statistics computed from them. A test uses one path for its
 * logs, so each writing stream must be closed before the file is read.
 */
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "burn/Workloads.h"
#include "common/Exceptions.h"
#include "platform/MachineInfo.h"
#include "report/BucketText.h"
#include "report/EventLog.h"
#include "report/EventLogReader.h"

using namespace vornex;

// Reading an event log back: what is no log, or holds what a run cannot have written, is
// refused with the line that shows it.
namespace {

// A run of two CPUs, two iterations each, that passed.
const std::vector<std::string> Passed = {
    R"({"event":"start","run":"r1","format":"vornex-cli-log","schema_version":2,"time":"2026-01-01T00:00:00Z",)"
    R"("settings":{"workload":"fibonacci","n":20,"cpus":"0-1","iterations":2,"duration_s":null,"one_at_a_time":false,)"
    R"("cycle_s":null,"keep_going":false,"min_stability_pct":0},"cpus":[{"cpu":0,"core":0,"package":0},)"
    R"({"cpu":1,"core":1,"package":0}],"expected":{"value":"6765"},"timer_cost_s":3e-08})",
    R"({"event":"iteration","run":"r1","cpu":0,"iteration":1,"start_ns":1000,"wall_s":0.5,"cpu_s":0.5,"ok":true})",
    R"({"event":"iteration","run":"r1","cpu":1,"iteration":1,"start_ns":1000,"wall_s":0.5,"cpu_s":0.5,"ok":true})",
    R"({"event":"iteration","run":"r1","cpu":0,"iteration":2,"start_ns":2000,"wall_s":0.5,"cpu_s":0.5,"ok":true})",
    R"({"event":"iteration","run":"r1","cpu":1,"iteration":2,"start_ns":2000,"wall_s":0.5,"cpu_s":0.5,"ok":true})",
    R"({"event":"end","run":"r1","time":"2026-01-01T00:00:01Z","stopped_early":false,)"
    R"("error_counts":[{"cpu":0,"errors":0},{"cpu":1,"errors":0}],"sensors":[],"stability_pct":100,"verdict":"PASS"})"};

// The same run as a log writes it now: a line per second of each CPU, the times of 0.5 s in their
// bucket.
std::string SecondLine(int cpu)
{
    // The buckets come from a real histogram rather than a literal, so the line follows the layout
    // in use. The other fields must agree with these two times: count 2, sum 0.5 + 0.5 = 1, and
    // m2_s2 0 because both times equal their mean. The reader compares count with the buckets, so
    // adding a time here means changing the text below too.
    TTimeHistogram times;
    times.Add(0.5);
    times.Add(0.5);
    std::string line = R"({"event":"second","run":"r1","cpu":)" + std::to_string(cpu)
        + R"(,"second":0,"first":1,"count":2,"preempted":0,"wrong":0,"sum_s":1,"min_s":0.5,"max_s":0.5,)"
          R"("m2_s2":0,"buckets":")";
    AppendBucketText(line, times);
    return line + "\"}";
}
const std::vector<std::string> Summed = {Passed[0], SecondLine(0), SecondLine(1), Passed[5]};

class EventLogFile : public ::testing::Test {
protected:
    // Replaces the whole file and ends every line with a newline, so a cut line written this way
    // still counts as ended by one. Binary mode keeps the newline a single byte on Windows. The
    // stream closes as the function returns, before the caller can open the path.
    std::string Write(const std::vector<std::string>& lines)
    {
        std::ofstream out(file, std::ios::binary);
        for (const std::string& line : lines)
            out << line << "\n";
        return file;
    }

    // Declared before `file`, whose initialiser asks it for a path; members are initialised in the
    // order they are declared.
    TTempDir temp{"vornex-event-log"};
    const std::string file = temp.File("r.log");
};

// Blank lines, such as an editor or `echo >> FILE` leaves, are no events and no harm.
TEST_F(EventLogFile, TheSoundLogReadsAsOnePassingRun)
{
    std::vector<std::string> lines = Passed;
    // One empty line lands between the first iterations of the two CPUs, and a line of one space
    // ends the file, so both kinds of blank are tried, inside a run and after it.
    lines.insert(lines.begin() + 2, "");
    lines.push_back(" ");
    const TEventLogContents log = ReadEventLog(Write(lines));
    ASSERT_EQ(log.Runs.size(), 1u);
    EXPECT_EQ(log.Runs[0].Id, "r1");
    EXPECT_EQ(log.Runs[0].Summary.Overall.Done, 4);
    EXPECT_EQ(log.Runs[0].Summary.Verdict, TVerdict::Pass);
    EXPECT_EQ(Summarise(log.Last).Verdict, TVerdict::Pass);
}

// One row of the table: which log to start from, the single change to make, and the exact
// complaint expected. `Log` points at a shared constant, so a test has to work on a copy.
struct TBadLog {
    const char* Name;
    const std::vector<std::string>* Log;
    // Line `line` (from 1) has `from` replaced by `to`, or is replaced whole when `from` is empty.
    size_t Line;
    std::string From;
    std::string To;
    // The message after the file's name.
    std::string Message;
};

// GoogleTest finds this through the type's namespace when it prints a parameter; without it, the
// raw bytes of the struct would be shown.
void PrintTo(const TBadLog& bad, std::ostream* out)
{
    *out << bad.Name;
}

class BadLogs : public EventLogFile, public ::testing::WithParamInterface<TBadLog> {};

TEST_P(BadLogs, AreRefusedNamingTheLine)
{
    const TBadLog& bad = GetParam();
    std::vector<std::string> lines = *bad.Log;
    std::string& line = lines[bad.Line - 1];
    if (bad.From.empty())
        line = bad.To;
    else {
        // Stops the test if the text to replace has gone from the log, for instance after an edit
        // to Passed. Otherwise replace would throw for a position past the end, outside the try
        // block. Only the first match is changed, which is why NegativeErrorCount is reported for
        // error_counts[0].
        ASSERT_NE(line.find(bad.From), std::string::npos) << bad.From;
        line.replace(line.find(bad.From), bad.From.size(), bad.To);
    }
    try {
        ReadEventLog(Write(lines));
        ADD_FAILURE() << "read without complaint";
    } catch (const std::exception& error) {
        // The whole text is compared, quoted path included, so a refusal for the right reason but
        // at the wrong line still fails.
        EXPECT_EQ(error.what(), "\"" + file + "\" " + bad.Message);
    }
}

// Each row breaks one rule, mostly just past its limit: n is 2147483648 where int ends at
// 2147483647, and EndlessLine is one byte over MaxLogLineBytes. The two rows that put characters
// before the buckets expect the altered text quoted back. They take its last four characters from
// Summed[1]: the last colon is the one after "buckets", and 2 more skips that colon and the
// opening quote. Row names become test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, BadLogs,
    ::testing::Values(
        TBadLog{"Text", &Passed, 1, "", "cpu,iteration,seconds", "line 1: not a log of vornex-cli"},
        TBadLog{"NoStartFirst", &Passed, 1, "", Passed[1], "line 1: not a log of vornex-cli"},
        TBadLog{"OtherFormat", &Passed, 1, "vornex-cli-log", "other-log",
                R"(line 1: not a log of vornex-cli (its format is "other-log"))"},
        TBadLog{"OtherSchema", &Passed, 1, R"("schema_version":2)", R"("schema_version":4)",
                "line 1: a log of schema version 4, which this vornex-cli cannot read (it reads 2 to 3)"},
        TBadLog{"UnknownWorkload", &Passed, 1, "fibonacci", "linpack",
                R"(line 1: "settings.workload" must name a workload of vornex-cli, not "linpack")"},
        TBadLog{"NBeyondInt", &Passed, 1, R"("n":20)", R"("n":2147483648)",
                R"(line 1: "settings.n" must be an integer from -2147483648 to 2147483647, not 2147483648)"},
        TBadLog{"StabilityAbove100", &Passed, 1, R"("min_stability_pct":0)", R"("min_stability_pct":150)",
                R"(line 1: "settings.min_stability_pct" must be a number from 0 to 100, not 150)"},
        TBadLog{"NegativeTimerCost", &Passed, 1, R"("timer_cost_s":3e-08)", R"("timer_cost_s":-1)",
                R"(line 1: "timer_cost_s" must be a finite number of 0 or more, not -1)"},
        TBadLog{"CpuTwice", &Passed, 1, R"({"cpu":1,"core":1)", R"({"cpu":0,"core":1)",
                "line 1: CPU 0 is listed twice"},
        TBadLog{"NegativeTime", &Passed, 3, R"("wall_s":0.5)", R"("wall_s":-0.5)",
                R"(line 3: "wall_s" must be a finite number of 0 or more, not -0.5)"},
        TBadLog{"TimeBeyondDouble", &Passed, 3, R"("wall_s":0.5)", R"("wall_s":1e999)",
                "line 3: not an event of a log of vornex-cli"},
        TBadLog{"CpuBeyondInt", &Passed, 3, R"("cpu":1)", R"("cpu":4294967296)",
                R"(line 3: "cpu" must be an integer from 0 to 2147483647, not 4294967296)"},
        TBadLog{"CpuOutsideTheRun", &Passed, 3, R"("cpu":1)", R"("cpu":5)",
                "line 3: CPU 5 is not one of its run's CPUs"},
        TBadLog{"IterationSkipped", &Passed, 4, R"("iteration":2)", R"("iteration":3)",
                "line 4: iteration 3 of CPU 0 where iteration 2 was due"},
        TBadLog{"OkNotAFlag", &Passed, 4, R"("ok":true)", R"("ok":1)", R"(line 4: "ok" must be true or false, not 1)"},
        TBadLog{"NegativeErrorCount", &Passed, 6, R"("errors":0})", R"("errors":-1})",
                R"(line 6: "error_counts[0].errors" must be an integer from 0 to 9223372036854775807, not -1)"},
        TBadLog{"RunNeverStarted", &Passed, 3, R"("run":"r1")", R"("run":"r9")",
                R"(line 3: run "r9" has no start before this line)"},
        TBadLog{"UnknownEvent", &Passed, 3, R"("event":"iteration")", R"("event":"reboot")",
                R"(line 3: an unknown event "reboot")"},
        TBadLog{"GarbageAmidTheRun", &Passed, 3, "", "\x01\x02 not json",
                "line 3: not an event of a log of vornex-cli"},
        TBadLog{"SecondEnd", &Passed, 6, "", Passed[5] + "\n" + Passed[5], "line 7: a second end of its run"},
        TBadLog{"EndlessLine", &Passed, 3, "", std::string(MaxLogLineBytes + 1, 'x'),
                "line 3 is longer than 16 MiB, which no event of a log is"},
        TBadLog{"SecondOutOfTurn", &Summed, 2, R"("first":1)", R"("first":3)",
                "line 2: a second from iteration 3 of CPU 0 where iteration 1 was due"},
        TBadLog{"BucketsCutShort", &Summed, 2, R"("buckets":")", R"("buckets":"A)",
                R"(line 2: "buckets" must hold a histogram's buckets, not "A)"
                    + Summed[1].substr(Summed[1].rfind(':') + 2, 4) + "\""},
        TBadLog{"BucketBeyondTheLayout", &Summed, 2, R"("buckets":")", R"("buckets":"wpdC)",
                R"(line 2: "buckets" must hold a histogram's buckets, not "wpdC)"
                    + Summed[1].substr(Summed[1].rfind(':') + 2, 4) + "\""},
        TBadLog{"BucketsOfAnotherCount", &Summed, 2, R"("count":2)", R"("count":3)",
                "line 2: An aggregate line of 3 times holds 2 in its buckets and 0 preempted"},
        TBadLog{"MaxBelowMin", &Summed, 3, R"("max_s":0.5)", R"("max_s":0.25)",
                R"(line 3: "max_s" must be a finite number of 0.5 or more, not 0.25)"}),
    [](const auto& info) { return info.param.Name; });

// A file whose last line was cut by a crash, and one whose only line is cut: what is whole
// stands; a cut line before a start is what a crash leaves too.
TEST_F(EventLogFile, ACutLineIsPassedOverOnlyAtTheEndOrBeforeAStart)
{
    std::vector<std::string> lines = Passed;
    // Forty characters end just after `"cpu":0,`. The piece goes in before the end line, so it is
    // neither last nor followed by a start.
    lines.insert(lines.begin() + 5, Passed[1].substr(0, 40));
    EXPECT_THROW(ReadEventLog(Write(lines)), Exception) << "a cut line in the middle of a run";

    lines = Passed;
    lines.back().resize(30);
    {
        // Written by hand because Write would put a newline after the cut line, and a crash leaves
        // none.
        std::ofstream out(file, std::ios::binary);
        for (size_t i = 0; i < lines.size(); ++i)
            out << lines[i] << (i + 1 < lines.size() ? "\n" : "");
    }
    const TEventLogContents cut = ReadEventLog(file);
    // The cut end line does not count as an end, while the four iterations before it do.
    EXPECT_FALSE(cut.Last.Ended);
    EXPECT_EQ(cut.Runs[0].Summary.Overall.Done, 4);

    // Now the cut line has a newline and a start after it. The new run needs its own id, and has
    // no iterations, yet is counted as a run.
    lines.push_back(std::string(Passed[0]).replace(Passed[0].find("r1"), 2, "r2"));
    EXPECT_EQ(ReadEventLog(Write(lines)).Runs.size(), 2u);
}

} // namespace

namespace {

// Two CPUs, three seconds of spread times each, as TEventLog writes them; CPU 0's iterations also
// a line each when asked, and its last second's iteration `wrong` wrong when given.
struct TWrittenRun {
    // Two empty lists, indexed by CPU number; the braces give a size here, not a time.
    std::vector<std::vector<double>> Times{2};
    std::string Text;
};

// Writes the log and returns its text with the times that went into it. CPU 0 does 500 iterations
// a second and CPU 1 does 600, so three seconds give 1500 and 1800. The fixed seed repeats the
// same times on every run with one standard library. They lie around 20 microseconds with a spread
// of about 20 %, which is what makes the verdict Unstable.
TWrittenRun WriteSummedRun(const std::string& file, bool iterationLines, int64_t wrong = 0)
{
    TEngineResult run;
    run.Settings.Workload = WorkloadNamed("fibonacci");
    run.Settings.N = 20;
    run.Settings.DurationSeconds = 3.0;
    run.Settings.Cpus = {0, 1};
    run.Cpus = {{0, 0, 0}, {1, 1, 0}};
    TWrittenRun written;
    std::mt19937_64 random(7);
    std::lognormal_distribution<double> spread(std::log(2e-5), 0.2);
    {
        TEventLog log(file);
        log.Start(run, TMachineInfo{});
        for (int64_t second = 0; second < 3; ++second)
            for (const int cpu : {0, 1}) {
                TTimeSummary times;
                // Counts from 1 and must be taken before the loop adds this second's times: 1, 501
                // and 1001 for CPU 0. Iteration, by contrast, is given an index from 0.
                const int64_t first = static_cast<int64_t>(written.Times[cpu].size()) + 1;
                for (int k = 0; k < 500 + 100 * cpu; ++k) {
                    const double time = spread(random);
                    const bool isWrong = cpu == 0 && second == 2 && k == 0 && wrong > 0;
                    if (cpu == 0 && iterationLines)
                        log.Iteration(cpu, static_cast<int64_t>(written.Times[cpu].size()),
                                      TIterationRecord(0, time, k % 50 ? time : time / 2, isWrong), {});
                    // Every fiftieth iteration gets half its time as CPU time and so counts as
                    // preempted: 10 a second on CPU 0, hence the 30 the test expects.
                    times.Add(time, k % 50 ? time : time / 2);
                    written.Times[cpu].push_back(time);
                }
                log.Second(cpu, {second, first, times, cpu == 0 && second == 2 ? wrong : 0, {}});
            }
        // A run with a wrong result is left without an end, as if it had stopped there. `run`
        // itself never receives the times, so the figures the tests check have to come from the
        // lines above.
        if (wrong == 0)
            log.End(run, Summarise(run));
        log.Flush();
    }
    written.Text = ReadFile(file);
    return written;
}

// Within the histogram's stated error of the exact figures; counts and extremes exact.
void ExpectNear(const TTimeStatistics& read, const std::vector<double>& times)
{
    // The same list serves for both arguments, so preempted counts are not compared here. Mean and
    // deviation get a tiny tolerance for rounding, as sums built second by second round
    // differently from one pass over all times.
    const TTimeStatistics exact = ComputeStatistics(times, times);
    EXPECT_EQ(read.Count, exact.Count);
    EXPECT_EQ(read.Min, exact.Min);
    EXPECT_EQ(read.Max, exact.Max);
    EXPECT_NEAR(read.Mean, exact.Mean, 1e-12 * exact.Mean);
    EXPECT_NEAR(read.StdDev, exact.StdDev, 1e-9 * exact.StdDev);
    for (const auto& [got, want] : {std::pair{read.Median, exact.Median}, {read.P5, exact.P5}, {read.P95, exact.P95}})
        EXPECT_NEAR(got, want, TTimeHistogram::RelativeError * want);
}

// The seconds merge into each CPU's summary with no record held; a log holding CPU 0's iterations
// too takes them, exact, and counts none of them twice.
TEST_F(EventLogFile, SecondsMergeIntoEachCpusSummaryAndCountOnceBesideIterations)
{
    for (const bool iterationLines : {false, true}) {
        const TWrittenRun written = WriteSummedRun(file, iterationLines);
        const TEventLogContents log = ReadEventLog(file);
        const TRunSummary summary = Summarise(log.Last);
        EXPECT_EQ(summary.Overall.Done, 1500 + 1800) << iterationLines;
        // A CPU is held either as a merged summary or as records, never both here, which is how
        // CPU 0 stays at 1500 instead of 3000.
        EXPECT_EQ(log.Last.Cpus[0].Summary.has_value(), !iterationLines);
        EXPECT_EQ(log.Last.Cpus[0].Records.size(), iterationLines ? 1500u : 0u);
        EXPECT_TRUE(log.Last.Cpus[1].Summary.has_value());
        EXPECT_TRUE(log.Last.Cpus[1].Records.empty());
        for (size_t cpu = 0; cpu < 2; ++cpu)
            ExpectNear(summary.PerCpu[cpu], written.Times[cpu]);
        EXPECT_EQ(summary.PerCpu[0].Preempted, 30);
        EXPECT_EQ(summary.Verdict, TVerdict::Unstable) << "times spread 20 % apart";

        // The full JSON parser, which takes every line whose run id has an escape, reads the same.
        std::string escaped = written.Text;
        for (size_t at = escaped.find(R"("run":")"); at != std::string::npos; at = escaped.find(R"("run":")", at + 1)) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(escaped[at + 7]));
            escaped.replace(at + 7, 1, code);
        }
        // The unnamed stream closes at the end of this statement, so the file is complete when it
        // is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << escaped;
        const TRunSummary parsed = Summarise(ReadEventLog(file).Last);
        for (size_t cpu = 0; cpu < 2; ++cpu) {
            // Exact equality is meant: both ways of parsing must yield the same numbers, bit for
            // bit.
            EXPECT_EQ(parsed.PerCpu[cpu].Median, summary.PerCpu[cpu].Median);
            EXPECT_EQ(parsed.PerCpu[cpu].StdDev, summary.PerCpu[cpu].StdDev);
            EXPECT_EQ(parsed.PerCpu[cpu].Outliers, summary.PerCpu[cpu].Outliers);
        }
        EXPECT_EQ(parsed.Overall.Total, summary.Overall.Total);
        // The next pass starts without a file, so no line of this one can reach its log.
        std::filesystem::remove(file);
    }
}

// A log cut anywhere in a second's line keeps the seconds before it; a second that holds a wrong
// result fails the run even when its error line never came.
TEST_F(EventLogFile, ACutLogOfSecondsKeepsTheWholeSecondsAndTheirWrongResults)
{
    const std::string text = WriteSummedRun(file, false).Text;
    const size_t lastSecond = text.rfind(R"({"event":"second")");
    // The first two cuts fall in CPU 1's third second, losing its 600 iterations: 3300 - 600 =
    // 2700. The third is at the last comma of the end line, so all 3300 remain and only the end is
    // lost. The comparison below tells them apart by whether the cut lies in the last line.
    for (const size_t cut : {lastSecond + 1, lastSecond + 200, text.rfind(',', text.rfind('\n') - 1)}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, cut);
        const TEventLogContents log = ReadEventLog(file);
        EXPECT_FALSE(log.Last.Ended);
        EXPECT_EQ(Summarise(log.Last).Overall.Done, cut > text.rfind('\n', text.size() - 2) ? 3300 : 2700) << cut;
        // These times give Unstable once the run has ended; without an end, Incomplete takes
        // precedence.
        EXPECT_EQ(Summarise(log.Last).Verdict, TVerdict::Incomplete);
    }
    std::filesystem::remove(file);
    // Without iteration lines, the wrong result shows only in the count of CPU 0's last second.
    // This log has no end either, so Fail must win over Incomplete.
    WriteSummedRun(file, false, 1);
    const TEventLogContents failed = ReadEventLog(file);
    EXPECT_EQ(failed.Last.Cpus[0].ErrorCount, 1);
    EXPECT_EQ(Summarise(failed.Last).Verdict, TVerdict::Fail);
}

} // namespace
