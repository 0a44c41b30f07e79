/*
 * Checks the text written for each iteration, the progress bar, and the burn loop that feeds them,
 * without depending on real time. Iteration times come from scripted counter readings and the
 * output's pacing from a separate queue of seconds, so lines, statistics and axis moves can be
 * compared exactly. Text is captured in memory streams that can be read during a run. The later
 * tests end a run by a stop request or a failure and check what was recorded and written up to
 * that point.
 */
#include <cstdio>
#include <deque>
#include <gtest/gtest.h>
#include <string>

#include "FakeClocks.h"
#include "burn/BurnLoop.h"
#include "burn/Workloads.h"
#include "cli/IterationOutput.h"

using namespace vornex;

namespace {

// A stream whose text a test can read while it is still open.
class TMemoryFile {
public:
    TMemoryFile() : FFile(open_memstream(&FBuffer, &FSize)) {}
    ~TMemoryFile()
    {
        // The stream has to be closed before the buffer is freed, since closing still flushes into
        // it. The buffer that open_memstream allocates belongs to the caller.
        std::fclose(FFile);
        std::free(FBuffer);
    }
    std::FILE* File() { return FFile; }
    std::string Text()
    {
        // open_memstream brings the pointer and size up to date only on a flush or close, so
        // reading them without this could give old text.
        std::fflush(FFile);
        return std::string(FBuffer, FSize);
    }

private:
    char* FBuffer = nullptr;
    size_t FSize = 0;
    // Declared after the buffer and size because members are initialised in this order; the other
    // way round, their defaults would overwrite what open_memstream had stored.
    std::FILE* FFile;
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Moves on by one character after a hit, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(IterationLine, IsTheNumberAndSecondsWithNineDecimals)
{
    EXPECT_EQ(IterationLine(1, 0.5), "1 0.500000000\n");
    EXPECT_EQ(IterationLine(25, 1.23456789012), "25 1.234567890\n");
    // 4e-10 is less than half of the ninth decimal and so prints as zero. The line below uses the
    // largest 32-bit iteration number.
    EXPECT_EQ(IterationLine(100000, 4e-10), "100000 0.000000000\n");
    EXPECT_EQ(IterationLine(2147483647, 12345.6789), "2147483647 12345.678900000\n");
}

struct TProgressCase {
    int32_t Done;
    int32_t Total;
    double Elapsed;
    const char* Text;
};

class Progress : public ::testing::TestWithParam<TProgressCase> {};

TEST_P(Progress, ShowsCountsElapsedAndTimeLeft)
{
    EXPECT_EQ(ProgressText(GetParam().Done, GetParam().Total, GetParam().Elapsed), GetParam().Text);
}

// The bar has 20 cells and partial cells are dropped: 12 of 25 is 9.6, shown as 9, and 1 of 3 is
// 6.67, shown as 6. Time left is elapsed time times remaining over done: 3.5 * 13 / 12 = 3.79 s
// shows as 0:03, and 61 * 2 / 1 = 122 s as 2:02. With nothing done there is no estimate, and 0 of
// 0 counts as complete.
INSTANTIATE_TEST_SUITE_P(
    Table, Progress,
    ::testing::Values(TProgressCase{0, 25, 0.0, "[--------------------]    0/25   0%  elapsed 0:00  left --:--"},
                      TProgressCase{12, 25, 3.5, "[#########-----------]   12/25  48%  elapsed 0:03  left 0:03"},
                      TProgressCase{1, 3, 61.0, "[######--------------]    1/3  33%  elapsed 1:01  left 2:02"},
                      TProgressCase{25, 25, 3725.0, "[####################]   25/25 100%  elapsed 1:02:05  left 0:00"},
                      TProgressCase{2147483647, 2147483647, 1.0,
                                    "[####################] 2147483647/2147483647 100%  elapsed 0:01  left 0:00"},
                      TProgressCase{0, 0, 0.0, "[####################]    0/0 100%  elapsed 0:00  left --:--"}));

// The clock reads Begin first, then once per iteration.
class IterationOutputTest : public ::testing::Test {
protected:
    TIterationOutput Output(std::deque<double> readings, std::FILE* terminal)
    {
        // The lambda reads this fixture's queue, so the returned object must not outlive the
        // fixture. The script needs one reading for each call, because front on an empty deque is
        // undefined.
        clock = std::move(readings);
        return TIterationOutput(stream, terminal, 6, [this] {
            const double now = clock.front();
            clock.pop_front();
            return now;
        });
    }

    TMemoryFile out;
    TOutputStream stream{out.File()};
    TMemoryFile terminal;
    std::deque<double> clock;
};

TEST_F(IterationOutputTest, WritesLinesAndBarAtMostTenTimesASecond)
{
    TIterationOutput output = Output({100.0, 100.01, 100.05, 100.12, 100.15, 100.21, 100.30}, terminal.File());
    output.Begin();
    output.Iteration(1, 0.25);
    EXPECT_EQ(out.Text(), IterationLine(1, 0.25));
    output.Iteration(2, 0.5);
    EXPECT_EQ(out.Text(), IterationLine(1, 0.25));
    output.Iteration(3, 0.75);
    output.Iteration(4, 1.0);
    output.Iteration(5, 1.25);
    // Iteration 1 wrote at 100.01. Iteration 2 at 100.05 came too soon and was held; iteration 3
    // at 100.12 is 0.11 s after the last write, so both lines came out. Iterations 4 and 5, 0.03
    // and 0.09 s after that, are held again.
    EXPECT_EQ(out.Text(), IterationLine(1, 0.25) + IterationLine(2, 0.5) + IterationLine(3, 0.75));
    output.Iteration(6, 1.5);
    output.End();
    EXPECT_EQ(out.Text(),
              IterationLine(1, 0.25) + IterationLine(2, 0.5) + IterationLine(3, 0.75) + IterationLine(4, 1.0)
                  + IterationLine(5, 1.25) + IterationLine(6, 1.5));

    // Drawn at the start and after iterations 1, 3 and 6; each draw and the end clear the line.
    const std::string bar = terminal.Text();
    // The pattern includes the bar's opening bracket, so the final clear, with no bar behind it,
    // is not counted.
    EXPECT_EQ(Count(bar, "\r\033[K["), 4u);
    EXPECT_NE(bar.find("\r\033[K[---"), std::string::npos);
    EXPECT_NE(bar.find("3/6  50%  elapsed 0:00"), std::string::npos);
    EXPECT_NE(bar.find("6/6 100%"), std::string::npos);
    EXPECT_TRUE(bar.ends_with("\r\033[K")) << bar;
}

TEST_F(IterationOutputTest, WithoutATerminalOnlyTheLinesAreWritten)
{
    TIterationOutput output = Output({0.0, 0.01, 0.02}, nullptr);
    output.Begin();
    output.Iteration(1, 0.25);
    output.Iteration(2, 0.5);
    output.End();
    // Read only after End, so the check does not depend on when the held lines are written.
    EXPECT_EQ(out.Text(), IterationLine(1, 0.25) + IterationLine(2, 0.5));
}

// Scripted counter readings at 1000 counts a second: each pair is one iteration. The loop
// reports to the tool's iteration output, as the tool does.
class BurnLoopTest : public ::testing::Test {
protected:
    // Begin runs before the test body sets the counter script, so the scripted readings cover the
    // iterations alone.
    BurnLoopTest() { burn.Begin(); }

    // The settings are the workload, its n and the iteration count, in that order. The default
    // stop function never asks the loop to end.
    TRunRecord Burn(
        TBurnSettings settings, bool keepTimes, std::function<bool()> stop = [] { return false; })
    {
        TIterationOutput output(stream, nullptr, settings.Iterations);
        return RunWithOutput(burn, settings, keepTimes, output, std::move(stop));
    }

    // The order matters: watch refers to clocks, burn to watch and stream to out, so each must be
    // built after what it uses and destroyed before it.
    TFakeClocks clocks;
    TStopWatch watch{clocks};
    TBurnRun burn{watch};
    TMemoryFile out;
    TOutputStream stream{out.File()};
};

TEST_F(BurnLoopTest, RecordsTimesExtremesAndTheWindowsAxisMoves)
{
    // The pairs differ by 10, 20, 15, 5 and 30 counts, which at 1000 a second are 0.01 to 0.03 s.
    // The gaps between pairs, such as 10 to 100, belong to no iteration.
    clocks.Counter = {0, 10, 100, 120, 200, 215, 300, 305, 400, 430};
    const TRunRecord run = Burn({&RegisteredWorkload("fibonacci"), 5, 5}, true);
    EXPECT_EQ(run.Requested, 5);
    EXPECT_EQ(run.Statistics.Done, 5);
    EXPECT_FALSE(run.Interrupted);
    EXPECT_EQ(run.Times, (std::vector<double>{0.01, 0.02, 0.015, 0.005, 0.03}));
    // Added in long double and in iteration order, since rounding to double or another order could
    // change the last bits and break the exact comparison.
    EXPECT_EQ(run.Statistics.Total, 0.01L + 0.02L + 0.015L + 0.005L + 0.03L);
    EXPECT_EQ(run.Statistics.Largest(), 0.03);
    EXPECT_EQ(run.Statistics.Smallest(), 0.005);
    // Up to 105% of the first time; down to 95% only for a time at or below the top.
    const std::vector<std::pair<TAxisTracker::TMove, double>> expected{
        {TAxisTracker::TMove::Top, static_cast<double>(0.01L * 1.05L)},
        {TAxisTracker::TMove::Top, static_cast<double>(0.02L * 1.05L)},
        {TAxisTracker::TMove::Bottom, static_cast<double>(0.015L * 0.95L)},
        {TAxisTracker::TMove::Bottom, static_cast<double>(0.005L * 0.95L)},
        {TAxisTracker::TMove::Top, static_cast<double>(0.03L * 1.05L)}};
    // After 0.02 the top is 0.021, so 0.015 and 0.005 move the bottom, while 0.03 exceeds it and
    // lifts the top to 0.0315. The assertion ends the test on a wrong count, because the loop
    // below indexes by the expected size.
    ASSERT_EQ(run.AxisMoves.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.AxisMoves[i].Move, expected[i].first) << i;
        EXPECT_EQ(run.AxisMoves[i].Value, expected[i].second) << i;
    }
    EXPECT_EQ(out.Text(), "1 0.010000000\n2 0.020000000\n3 0.015000000\n4 0.005000000\n5 0.030000000\n");
}

TEST_F(BurnLoopTest, KeepsNoTimesUnlessAsked)
{
    clocks.Counter = {0, 20, 100, 110};
    const TRunRecord run = Burn({&RegisteredWorkload("pi"), 10, 2}, false);
    EXPECT_TRUE(run.Times.empty());
    EXPECT_EQ(run.Statistics.Done, 2);
    // The extremes are kept even when the single times are not.
    EXPECT_EQ(run.Statistics.Largest(), 0.02);
    EXPECT_EQ(run.Statistics.Smallest(), 0.01);
}

TEST_F(BurnLoopTest, AStopRequestEndsTheRunBeforeTheNextIteration)
{
    clocks.Counter = {0, 10, 100, 130, 200, 220};
    int asked = 0;
    // The question comes before each iteration. The first three answers are false and the fourth
    // is true, so exactly the three scripted pairs are used.
    const TRunRecord run = Burn({&RegisteredWorkload("fibonacci"), 3, 1000}, true, [&] { return ++asked > 3; });
    EXPECT_TRUE(run.Interrupted);
    EXPECT_EQ(run.Statistics.Done, 3);
    EXPECT_EQ(run.Requested, 1000);
    EXPECT_EQ(run.Times, (std::vector<double>{0.01, 0.03, 0.02}));
    EXPECT_EQ(run.Statistics.Total, 0.01L + 0.03L + 0.02L);
    EXPECT_EQ(out.Text(), "1 0.010000000\n2 0.030000000\n3 0.020000000\n");
}

TEST_F(BurnLoopTest, ARequestDuringTheLastIterationInterruptsNothing)
{
    clocks.Counter = {0, 10, 100, 130};
    int asked = 0;
    // The answer would turn true only at a third question, when both iterations are already done,
    // so the run counts as complete.
    const TRunRecord run = Burn({&RegisteredWorkload("fibonacci"), 3, 2}, true, [&] { return ++asked > 2; });
    EXPECT_FALSE(run.Interrupted);
    EXPECT_EQ(run.Statistics.Done, 2);
}

TEST_F(BurnLoopTest, ARequestBeforeTheFirstIterationRunsNone)
{
    // No readings are scripted because no iteration may start. With nothing done, both extremes
    // read as zero.
    const TRunRecord run = Burn({&RegisteredWorkload("fibonacci"), 3, 5}, true, [] { return true; });
    EXPECT_TRUE(run.Interrupted);
    EXPECT_EQ(run.Statistics.Done, 0);
    EXPECT_EQ(run.Statistics.Largest(), 0.0);
    EXPECT_EQ(run.Statistics.Smallest(), 0.0);
    EXPECT_EQ(out.Text(), "");
}

// The window changes the workload between iterations; the loop asks for it every time.
TEST_F(BurnLoopTest, AsksForTheWorkBeforeEveryIteration)
{
    clocks.Counter = {0, 10, 100, 130, 200, 220};
    std::vector<TIterationWork> works{
        {&RegisteredWorkload("fibonacci"), 3}, {&RegisteredWorkload("pi"), 5}, {&RegisteredWorkload("fibonacci"), 8}};
    size_t asked = 0;
    TBurnLoopClient client;
    // With at, a request beyond the third throws instead of reading past the end of the list.
    client.Work = [&] { return works.at(asked++); };
    const TRunRecord run = RunBurnLoop(burn, 3, false, client);
    EXPECT_EQ(asked, 3u);
    EXPECT_EQ(run.Statistics.Done, 3);
}

TEST_F(BurnLoopTest, AFailingIterationRaisesAfterTheLinesSoFarAreWritten)
{
    // The third iteration's stop reading is missing, so that iteration fails.
    clocks.Counter = {0, 10, 100, 130, 200};
    EXPECT_THROW(Burn({&RegisteredWorkload("fibonacci"), 3, 5}, true), std::logic_error);
    // Read after the exception has left Burn, so a line still held back when the third iteration
    // failed must have been written by then.
    EXPECT_EQ(out.Text(), "1 0.010000000\n2 0.030000000\n");
}

TEST_F(BurnLoopTest, AFailingWorkloadPassesItsException)
{
    // One start reading is enough: the negative n makes the workload throw before a stop reading
    // is taken.
    clocks.Counter = {0};
    EXPECT_THROW(Burn({&RegisteredWorkload("pi"), -1, 5}, true), ERangeError);
    EXPECT_EQ(out.Text(), "");
}

} // namespace
