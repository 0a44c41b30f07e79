#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "common/Exceptions.h"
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

class EventLogFile : public ::testing::Test {
protected:
    std::string Write(const std::vector<std::string>& lines)
    {
        std::ofstream out(file, std::ios::binary);
        for (const std::string& line : lines)
            out << line << "\n";
        return file;
    }

    TTempDir temp{"vornex-event-log"};
    const std::string file = temp.File("r.log");
};

// Blank lines, such as an editor or `echo >> FILE` leaves, are no events and no harm.
TEST_F(EventLogFile, TheSoundLogReadsAsOnePassingRun)
{
    std::vector<std::string> lines = Passed;
    lines.insert(lines.begin() + 2, "");
    lines.push_back(" ");
    const TEventLogContents log = ReadEventLog(Write(lines));
    ASSERT_EQ(log.Runs.size(), 1u);
    EXPECT_EQ(log.Runs[0].Id, "r1");
    EXPECT_EQ(log.Runs[0].Summary.Overall.Done, 4);
    EXPECT_EQ(log.Runs[0].Summary.Verdict, TVerdict::Pass);
    EXPECT_EQ(Summarise(log.Last).Verdict, TVerdict::Pass);
}

struct TBadLog {
    const char* Name;
    // Line `line` (from 1) has `from` replaced by `to`, or is replaced whole when `from` is empty.
    size_t Line;
    std::string From;
    std::string To;
    // The message after the file's name.
    std::string Message;
};

void PrintTo(const TBadLog& bad, std::ostream* out)
{
    *out << bad.Name;
}

class BadLogs : public EventLogFile, public ::testing::WithParamInterface<TBadLog> {};

TEST_P(BadLogs, AreRefusedNamingTheLine)
{
    const TBadLog& bad = GetParam();
    std::vector<std::string> lines = Passed;
    std::string& line = lines[bad.Line - 1];
    if (bad.From.empty())
        line = bad.To;
    else {
        ASSERT_NE(line.find(bad.From), std::string::npos) << bad.From;
        line.replace(line.find(bad.From), bad.From.size(), bad.To);
    }
    try {
        ReadEventLog(Write(lines));
        ADD_FAILURE() << "read without complaint";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), "\"" + file + "\" " + bad.Message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadLogs,
    ::testing::Values(
        TBadLog{"Text", 1, "", "cpu,iteration,seconds", "line 1: not a log of vornex-cli"},
        TBadLog{"NoStartFirst", 1, "", Passed[1], "line 1: not a log of vornex-cli"},
        TBadLog{"OtherFormat", 1, "vornex-cli-log", "other-log",
                R"(line 1: not a log of vornex-cli (its format is "other-log"))"},
        TBadLog{"OtherSchema", 1, R"("schema_version":2)", R"("schema_version":3)",
                "line 1: a log of schema version 3, which this vornex-cli cannot read (it reads 2)"},
        TBadLog{"UnknownWorkload", 1, "fibonacci", "linpack",
                R"(line 1: "settings.workload" must name a workload of vornex-cli, not "linpack")"},
        TBadLog{"NBeyondInt", 1, R"("n":20)", R"("n":2147483648)",
                R"(line 1: "settings.n" must be an integer from -2147483648 to 2147483647, not 2147483648)"},
        TBadLog{"StabilityAbove100", 1, R"("min_stability_pct":0)", R"("min_stability_pct":150)",
                R"(line 1: "settings.min_stability_pct" must be a number from 0 to 100, not 150)"},
        TBadLog{"NegativeTimerCost", 1, R"("timer_cost_s":3e-08)", R"("timer_cost_s":-1)",
                R"(line 1: "timer_cost_s" must be a finite number of 0 or more, not -1)"},
        TBadLog{"CpuTwice", 1, R"({"cpu":1,"core":1)", R"({"cpu":0,"core":1)", "line 1: CPU 0 is listed twice"},
        TBadLog{"NegativeTime", 3, R"("wall_s":0.5)", R"("wall_s":-0.5)",
                R"(line 3: "wall_s" must be a finite number of 0 or more, not -0.5)"},
        TBadLog{"TimeBeyondDouble", 3, R"("wall_s":0.5)", R"("wall_s":1e999)",
                "line 3: not an event of a log of vornex-cli"},
        TBadLog{"CpuBeyondInt", 3, R"("cpu":1)", R"("cpu":4294967296)",
                R"(line 3: "cpu" must be an integer from 0 to 2147483647, not 4294967296)"},
        TBadLog{"CpuOutsideTheRun", 3, R"("cpu":1)", R"("cpu":5)", "line 3: CPU 5 is not one of its run's CPUs"},
        TBadLog{"IterationSkipped", 4, R"("iteration":2)", R"("iteration":3)",
                "line 4: iteration 3 of CPU 0 where iteration 2 was due"},
        TBadLog{"OkNotAFlag", 4, R"("ok":true)", R"("ok":1)", R"(line 4: "ok" must be true or false, not 1)"},
        TBadLog{"NegativeErrorCount", 6, R"("errors":0})", R"("errors":-1})",
                R"(line 6: "error_counts[0].errors" must be an integer from 0 to 9223372036854775807, not -1)"},
        TBadLog{"RunNeverStarted", 3, R"("run":"r1")", R"("run":"r9")",
                R"(line 3: run "r9" has no start before this line)"},
        TBadLog{"UnknownEvent", 3, R"("event":"iteration")", R"("event":"reboot")",
                R"(line 3: an unknown event "reboot")"},
        TBadLog{"GarbageAmidTheRun", 3, "", "\x01\x02 not json", "line 3: not an event of a log of vornex-cli"},
        TBadLog{"SecondEnd", 6, "", Passed[5] + "\n" + Passed[5], "line 7: a second end of its run"},
        TBadLog{"EndlessLine", 3, "", std::string(MaxLogLineBytes + 1, 'x'),
                "line 3 is longer than 16 MiB, which no event of a log is"}),
    [](const auto& info) { return info.param.Name; });

// A file whose last line was cut by a crash, and one whose only line is cut: what is whole
// stands; a cut line before a start is what a crash leaves too.
TEST_F(EventLogFile, ACutLineIsPassedOverOnlyAtTheEndOrBeforeAStart)
{
    std::vector<std::string> lines = Passed;
    lines.insert(lines.begin() + 5, Passed[1].substr(0, 40));
    EXPECT_THROW(ReadEventLog(Write(lines)), Exception) << "a cut line in the middle of a run";

    lines = Passed;
    lines.back().resize(30);
    {
        std::ofstream out(file, std::ios::binary);
        for (size_t i = 0; i < lines.size(); ++i)
            out << lines[i] << (i + 1 < lines.size() ? "\n" : "");
    }
    const TEventLogContents cut = ReadEventLog(file);
    EXPECT_FALSE(cut.Last.Ended);
    EXPECT_EQ(cut.Runs[0].Summary.Overall.Done, 4);

    lines.push_back(std::string(Passed[0]).replace(Passed[0].find("r1"), 2, "r2"));
    EXPECT_EQ(ReadEventLog(Write(lines)).Runs.size(), 2u);
}

} // namespace
