/*
 * Tests the stopwatch against scripted clocks, so that no test waits for real time and each
 * expected figure is exact. TFakeClocks hands out the readings queued for each clock in order and
 * logs the calls, which lets the tests check both values and the order of reads. Entering
 * smTimeStampCounter for the first time runs a calibration that uses up readings of its own. A
 * script must therefore list those first, or be refilled before an interval is measured.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeClocks.h"
#include "timing/TALMO_Common.h"

using namespace vornex;

namespace {

// The ends of the range, whose difference doesn't fit in an int64_t.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Makes the protected setter public and takes over the constructors, so that a test can shorten
// the calibration.
class TTestStopWatch : public TStopWatch {
public:
    using TStopWatch::SetCalibrationTime;
    using TStopWatch::TStopWatch;
};

// Scripts one calibration: TSC 1000 .. 1000 + 6e9 around a reference of 2 s on a 1 MHz
// counter, two wall-clock readings, and back-to-back reads 50 and 80.
void ScriptCalibration(TFakeClocks& clocks)
{
    // The counter advances 2,000,000 ticks at 1 MHz, 2 s, while the TSC gains 6e9, which gives 3
    // GHz. The back-to-back reads give an overhead of 80 - 50 = 30. The wall clock moves 1001,
    // just past the default calibration time of 1000, so the loop ends after one pass.
    clocks.Frequency = 1'000'000;
    clocks.Tsc = {1000, 6'000'001'000, 50, 80};
    clocks.Counter = {10'000, 2'010'000};
    clocks.Wall = {0, 1001};
}

// -1 marks a value not taken yet, both for the two readings and for the elapsed time.
void ExpectCleared(const TStopWatch& watch)
{
    EXPECT_EQ(watch.StartReading(), -1);
    EXPECT_EQ(watch.StopReading(), -1);
    EXPECT_EQ(watch.ElapsedSeconds(), -1.0L);
}

TEST(StopWatch, ConstructionAsksForTheFrequencyAndSetsTheSentinels)
{
    for (const bool hiRes : {true, false}) {
        TFakeClocks clocks;
        clocks.HasCounter = hiRes;
        const TStopWatch watch(clocks);
        // The constructor asks for the frequency and nothing else: no clock is read and no
        // calibration run.
        EXPECT_EQ(clocks.Calls, std::vector<std::string>{"frequency"});
        EXPECT_EQ(watch.HiResAvailable(), hiRes);
        EXPECT_EQ(watch.Frequency(), hiRes ? 1000 : 0);
        EXPECT_EQ(watch.Mode(), smPerformanceCounter);
        EXPECT_FALSE(watch.Calibrated());
        EXPECT_EQ(watch.TscFrequency(), -1.0L);
        EXPECT_EQ(watch.TscOverhead(), 0);
        EXPECT_EQ(watch.CalibrationTime(), 1000);
        ExpectCleared(watch);
    }
}

// The readings and the seconds expected from them. Seconds are compared exactly, so they are
// written as the same division the code has to make.
struct TIntervalCase {
    TStopWatchMode mode;
    int64_t start, stop;
    long double seconds;
};

class StopWatchInterval : public testing::TestWithParam<TIntervalCase> {};

TEST_P(StopWatchInterval, StartStopAndElapsedInTheModesUnit)
{
    const TIntervalCase& c = GetParam();
    TFakeClocks clocks;
    // Both clocks get the same readings and the mode decides which is used. The default frequency
    // of 1000 makes counter and tick count both run in milliseconds: 7500 - 5000 gives 2.5 s.
    clocks.Counter = {c.start, c.stop};
    clocks.Ticks = {static_cast<uint32_t>(c.start), static_cast<uint32_t>(c.stop)};
    TStopWatch watch(clocks);
    watch.SetMode(c.mode);

    // Start leaves a reading of its own but no stop or elapsed time, which stay at -1 until Stop.
    watch.Start();
    EXPECT_EQ(watch.StartReading(), c.start);
    EXPECT_EQ(watch.StopReading(), -1);
    EXPECT_EQ(watch.ElapsedSeconds(), -1.0L);

    EXPECT_EQ(watch.Stop(), c.seconds);
    EXPECT_EQ(watch.StopReading(), c.stop);
    EXPECT_EQ(watch.ElapsedSeconds(), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StopWatchInterval,
    testing::Values(TIntervalCase{smPerformanceCounter, 5000, 7500, 2.5L},
                    TIntervalCase{smPerformanceCounter, 7500, 5000, -2.5L},
                    TIntervalCase{smTickCount, 1000, 1234, 234.0L / 1000},
                    // The tick count wrapped between the readings: the interval comes out negative.
                    TIntervalCase{smTickCount, 4'294'967'000, 200, (200.0L - 4'294'967'000.0L) / 1000}));

// Widened with its sign, this reading would become -1 and look like one that was never taken.
TEST(StopWatch, TickReadingsAreWidenedWithAZeroHighHalf)
{
    TFakeClocks clocks;
    clocks.Ticks = {0xFFFF'FFFFu};
    TStopWatch watch(clocks);
    watch.SetMode(smTickCount);
    watch.Start();
    EXPECT_EQ(watch.StartReading(), int64_t{0xFFFF'FFFF});
}

// Stop leaves the start in place: 1500 - 1000 is 0.5 s and 3000 - 1000 is 2 s, not the 1.5 s since
// the last Stop.
TEST(StopWatch, StopTwiceMeasuresBothFromTheSameStart)
{
    TFakeClocks clocks;
    clocks.Counter = {1000, 1500, 3000};
    TStopWatch watch(clocks);
    watch.Start();
    EXPECT_EQ(watch.Stop(), 0.5L);
    EXPECT_EQ(watch.Stop(), 2.0L);
    EXPECT_EQ(watch.StartReading(), 1000);
}

// The start sentinel takes part in the sum like any reading: 999 - (-1) = 1000 ms.
TEST(StopWatch, StopWithoutStartMeasuresFromMinusOne)
{
    TFakeClocks clocks;
    clocks.Ticks = {999};
    TStopWatch watch(clocks);
    watch.SetMode(smTickCount);
    EXPECT_EQ(watch.Stop(), 1.0L);
}

TEST(StopWatch, SetModeClearsTheReadingsAndStartRestarts)
{
    TFakeClocks clocks;
    clocks.Counter = {100, 600, 700};
    TStopWatch watch(clocks);
    watch.Start();
    watch.Stop();
    // The mode is the one already set, and the readings are cleared all the same.
    watch.SetMode(smPerformanceCounter);
    ExpectCleared(watch);
    watch.Start();
    EXPECT_EQ(watch.StartReading(), 700);
    EXPECT_EQ(watch.StopReading(), -1);
    EXPECT_EQ(watch.ElapsedSeconds(), -1.0L);
}

// The script holds two readings, so the second Start finds none and the clock throws. Had Start
// cleared first, the earlier stop and elapsed time would be lost at that point.
TEST(StopWatch, ReadingComesBeforeClearing)
{
    TFakeClocks clocks;
    clocks.Counter = {100, 600};
    TStopWatch watch(clocks);
    watch.Start();
    watch.Stop();
    // A failing reading leaves the previous state whole.
    EXPECT_THROW(watch.Start(), std::logic_error);
    EXPECT_EQ(watch.StopReading(), 600);
    EXPECT_EQ(watch.ElapsedSeconds(), 0.5L);
}

TEST(StopWatch, WithoutPerformanceCounterSetModeRefusesAndChangesNothing)
{
    TFakeClocks clocks;
    clocks.HasCounter = false;
    clocks.Ticks = {10, 30};
    TStopWatch watch(clocks);
    // Measures an interval in a mode that works first, so that there is a state the refused call
    // could damage.
    watch.SetMode(smTickCount);
    watch.Start();
    watch.Stop();
    // Caught by hand because the message is checked as well as the type.
    try {
        watch.SetMode(smPerformanceCounter);
        FAIL() << "SetMode accepted a missing performance counter";
    } catch (const EHiResNotAvailable& e) {
        EXPECT_STREQ(e.what(), "High resolution timer is not available");
    }
    EXPECT_EQ(watch.Mode(), smTickCount);
    EXPECT_EQ(watch.StartReading(), 10);
    EXPECT_EQ(watch.StopReading(), 30);
    EXPECT_EQ(watch.ElapsedSeconds(), 0.02L);
}

TEST(StopWatch, CalibrationReadsInOrderAndMeasuresRateAndOverhead)
{
    TFakeClocks clocks;
    ScriptCalibration(clocks);
    TStopWatch watch(clocks);
    // Drops the constructor's "frequency" from the log, leaving the calibration's own calls.
    clocks.Calls.clear();
    watch.SetMode(smTimeStampCounter);

    // The reads are nested: the TSC outside, the reference counter within it, the wall clock that
    // times the loop innermost. The two TSC reads that follow measure the overhead, still at
    // raised priority, which is restored last.
    const std::vector<std::string> expected{"raise",   "tsc", "counter", "wall", "wall",
                                            "counter", "tsc", "tsc",     "tsc",  "restore"};
    EXPECT_EQ(clocks.Calls, expected);
    EXPECT_TRUE(watch.Calibrated());
    EXPECT_EQ(watch.Mode(), smTimeStampCounter);
    EXPECT_EQ(watch.TscFrequency(), 3'000'000'000.0L);
    EXPECT_EQ(watch.TscOverhead(), 30);
    ExpectCleared(watch);

    // The overhead comes off every interval, also one measured from the start sentinel -1.
    const long double oneMillisecond = 3'000'000.0L / 3'000'000'000.0L;
    // Stop without Start gives 3,000,029 - (-1) - 30 = 3,000,000 ticks, and the next pair
    // 3,000,130 - 100 - 30, the same. At 3 GHz that is 1 ms.
    clocks.Tsc = {3'000'029, 100, 3'000'130};
    EXPECT_EQ(watch.Stop(), oneMillisecond);
    watch.Start();
    EXPECT_EQ(watch.Stop(), oneMillisecond);
}

TEST(StopWatch, WithoutPerformanceCounterCalibratesOnTheTickCount)
{
    TFakeClocks clocks;
    clocks.HasCounter = false;
    clocks.Tsc = {0, 3'000'000'000, 7, 7};
    // One second across the wrap: the reference interval comes out negative.
    clocks.Ticks = {4'294'966'796u, 500};
    clocks.Wall = {0, 1001};
    TStopWatch watch(clocks);
    watch.SetMode(smTimeStampCounter);
    EXPECT_EQ(clocks.Count("counter"), 0u);
    EXPECT_EQ(clocks.Count("ticks"), 2u);
    EXPECT_EQ(watch.TscFrequency(), 3'000'000'000.0L / ((500.0L - 4'294'966'796.0L) / 1000));
    EXPECT_EQ(watch.TscOverhead(), 0);
}

// The two calls allowed after the calibration are the reads of Start and Stop. Switching away and
// back adds none and keeps the measured frequency.
TEST(StopWatch, CalibratesOnceButClearsReadingsEveryTime)
{
    TFakeClocks clocks;
    ScriptCalibration(clocks);
    TStopWatch watch(clocks);
    watch.SetMode(smTimeStampCounter);
    const size_t callsAfterCalibration = clocks.Calls.size();

    clocks.Tsc = {500, 1000};
    watch.Start();
    watch.Stop();
    watch.SetMode(smPerformanceCounter);
    watch.SetMode(smTimeStampCounter);
    EXPECT_EQ(clocks.Calls.size(), callsAfterCalibration + 2);
    EXPECT_EQ(clocks.Count("raise"), 1u);
    EXPECT_EQ(watch.TscFrequency(), 3'000'000'000.0L);
    ExpectCleared(watch);
}

// A calibration time and the wall readings the loop must use up, no more and no fewer.
struct TLoopCase {
    int32_t calibrationTime;
    std::deque<int64_t> wall; // W0, then one reading per pass
};

class CalibrationLoop : public testing::TestWithParam<TLoopCase> {};

TEST_P(CalibrationLoop, EndsAtTheFirstCheckPastTheCalibrationTime)
{
    const TLoopCase& c = GetParam();
    TFakeClocks clocks;
    ScriptCalibration(clocks);
    clocks.Wall = c.wall;
    TTestStopWatch watch(clocks);
    watch.SetCalibrationTime(c.calibrationTime);
    watch.SetMode(smTimeStampCounter);
    // Readings left over mean that the loop ended early. One pass too many would find the queue
    // empty.
    EXPECT_TRUE(clocks.Wall.empty()) << "the loop ended before the last scripted reading";
    EXPECT_EQ(clocks.Count("wall"), c.wall.size());
}

// The loop ends when the difference is greater than the calibration time, not equal: with 1000 it
// goes on at 1000 and ends at 1001. With -1 a difference of 0 is already enough, so one pass is
// made. From kMax to kMin the difference exceeds the range of int64_t and must still count as time
// passed.
INSTANTIATE_TEST_SUITE_P(Bounds, CalibrationLoop,
                         testing::Values(TLoopCase{-1, {5, 5}}, TLoopCase{-1, {5, 4}}, TLoopCase{0, {5, 5, 5, 6}},
                                         TLoopCase{1000, {0, 999, 1000, 1001}},
                                         // The difference is absolute: a clock set back counts as time passed.
                                         TLoopCase{1000, {10'000, 9'000, 8'999}}, TLoopCase{0, {kMax, kMax, kMin}}));

// `name` becomes part of the test's name, so it has to be made of letters, digits or underscores.
struct TOverflowCase {
    const char* name;
    TStopWatchMode mode;
    std::deque<int64_t> counter, timeStamps;
};

class StopWatchOverflow : public testing::TestWithParam<TOverflowCase> {};

TEST_P(StopWatchOverflow, DifferenceOutOfRangeRaisesIntOverflowAndRestoresPriority)
{
    const TOverflowCase& c = GetParam();
    TFakeClocks clocks;
    clocks.Frequency = 1'000'000;
    clocks.Counter = c.counter;
    clocks.Tsc = c.timeStamps;
    clocks.Wall = {0, 1001};
    TStopWatch watch(clocks);
    // Where the exception comes from depends on the case: the calibration cases throw inside
    // SetMode, the others in Stop.
    try {
        watch.SetMode(c.mode);
        watch.Start();
        watch.Stop();
        FAIL() << "no overflow reported";
    } catch (const EIntOverflow& e) {
        EXPECT_STREQ(e.what(), "Integer overflow");
    }
    // Without a calibration both counts are 0. With one, the priority must be restored even when
    // the calibration throws halfway.
    EXPECT_EQ(clocks.Count("raise"), clocks.Count("restore"));
}

// In "Overhead" the interval kMax - 0 still fits, and it is taking off the overhead of -1 that
// goes past the range. "CalibrationReference" scripts a single TSC reading, so the counter's
// difference has to be checked before the TSC is read again.
INSTANTIATE_TEST_SUITE_P(
    Differences, StopWatchOverflow,
    testing::Values(TOverflowCase{"Counter", smPerformanceCounter, {kMin, kMax}, {}},
                    TOverflowCase{"TimeStamps", smTimeStampCounter, {0, 1'000'000}, {0, 1'000'000, 0, 0, kMin, kMax}},
                    // Back-to-back reads scripted backwards give a negative overhead of -1.
                    TOverflowCase{"Overhead", smTimeStampCounter, {0, 1'000'000}, {0, 1'000'000, 1, 0, 0, kMax}},
                    TOverflowCase{"CalibrationReference", smTimeStampCounter, {kMax, kMin}, {0}},
                    TOverflowCase{"CalibrationTimeStamps", smTimeStampCounter, {0, 1'000'000}, {kMin, kMax}},
                    TOverflowCase{"CalibrationOverhead", smTimeStampCounter, {0, 1'000'000}, {0, 1, kMax, kMin}}),
    [](const testing::TestParamInfo<TOverflowCase>& info) { return std::string(info.param.name); });

} // namespace
