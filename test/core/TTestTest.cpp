/*
 * Drives the TTest base class through a descendant that records its hooks, a stopwatch fed with
 * scripted counter readings, and a status window that writes into one shared log. The fixture
 * installs a fresh log and the recording factory before a test and removes the factory afterwards;
 * the test gives the probe a stopwatch, scripts the readings and calls Run. At 8 counts a second
 * the times are exact binary fractions, so totals and extremes are compared with plain equality.
 * Tests without the fixture cover extended precision, type names and the floating-point state that
 * construction leaves.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

#include "FakeClocks.h"
#include "timedtest/uTALMO_TTest.h"

using namespace vornex;

namespace {

// What the recording status window saw; a plain function is the factory, so this is shared.
struct TStatusLog {
    // Text and the markers "<show>" and "<clear>" share one list, so that comparing it also checks
    // the order of the calls.
    std::vector<std::string> Lines;
    int Opened = 0;
    int Closed = 0;
    bool FailToOpen = false;
};

// One object for the whole program: what a test leaves here stays until the fixture's SetUp
// assigns a fresh one.
TStatusLog Log;

// Counts in its destructor, so Closed shows when the window is let go, however Run ends.
class TRecordingStatus : public TStatusWindow {
public:
    ~TRecordingStatus() override { ++Log.Closed; }
    void Show() override { Log.Lines.push_back("<show>"); }
    void AddLine(const std::string& S) override { Log.Lines.push_back(S); }
    void ClearLines() override { Log.Lines.push_back("<clear>"); }
};

std::unique_ptr<TStatusWindow> CreateRecordingStatus()
{
    // The throw precedes the count, so a refused window leaves Opened at 0.
    if (Log.FailToOpen)
        throw Exception("no window today");
    ++Log.Opened;
    return std::make_unique<TRecordingStatus>();
}

class TProbe : public TTest {
public:
    using TTest::TTest;

    // Initialised with the TProbe part, after TTest's constructor has ended. A count of 1 in a new
    // object therefore shows a virtual call of Reset after the base was built.
    int Resets = 0;
    bool FailInExecute = false;
    std::vector<std::string> Calls;
    // Copied while Execute runs, because after Run the stopwatch no longer shows what held inside
    // the interval.
    int64_t StartSeenByExecute = 0;
    int64_t StopSeenByExecute = 0;

    void Reset() override
    {
        TTest::Reset();
        ++Resets;
    }
    void BeforeRun() override
    {
        // The base goes first and may throw, as when no window can be opened; "BeforeRun" is then
        // missing from Calls.
        TTest::BeforeRun();
        Calls.push_back("BeforeRun");
    }
    void Execute() override
    {
        Calls.push_back("Execute");
        StartSeenByExecute = StopWatch->StartReading();
        StopSeenByExecute = StopWatch->StopReading();
        // Comes last, so that a failing run has still recorded its call and both readings.
        if (FailInExecute)
            throw Exception("Execute failed");
    }
    void AfterRun() override
    {
        TTest::AfterRun();
        // The count shows whether the run was already included when AfterRun was called: 1 after a
        // first good run, 0 if the window failed to open.
        Calls.push_back("AfterRun with RunCount " + std::to_string(RunCount));
    }

protected:
    void Construct() override
    {
        TTest::Construct();
        Name = "Probe";
        Description = "Checks the test base.";
        Version = "0.9";
        Authors = "Q. A. Tester";
        StatusPause = 0;
    }
};

TFakeClocks ClocksAt(int64_t frequency)
{
    TFakeClocks clocks;
    clocks.Frequency = frequency;
    return clocks;
}

class TTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log = TStatusLog();
        SetStatusWindowFactory(CreateRecordingStatus);
        // Creation leaves ShowStatus true; a test about the window turns it on again.
        Probe->ShowStatus = false;
    }
    void TearDown() override { SetStatusWindowFactory(nullptr); }

    // One run of `counts` performance-counter counts, at 8 counts a second.
    void RunFor(int64_t counts)
    {
        // The start reading, then the stop reading: 2 counts give (1002 - 1000) / 8 = 0.25 s.
        Clocks.Counter = {1000, 1000 + counts};
        Probe->Run();
    }

    // Must be declared before Watch, which goes on reading from this object: readings assigned to
    // Counter later reach the stopwatch.
    TFakeClocks Clocks = ClocksAt(8);
    TStopWatch Watch{Clocks};
    std::unique_ptr<TProbe> Probe = TTest::Create<TProbe>();
};

TEST_F(TTestBase, ConstructionResetsThroughTheVirtualSlotThenLetsTheDescendantFinish)
{
    // A new probe, since SetUp has already changed ShowStatus on the fixture's.
    auto fresh = TTest::Create<TProbe>();
    EXPECT_EQ(fresh->Resets, 1);
    // Compared bit for bit to pin the exact double; the next test gives the same starting value as
    // 1e100, so large that a first run replaces it.
    EXPECT_EQ(std::bit_cast<uint64_t>(fresh->MinTime), 0x54B249AD2594C37Du);
    EXPECT_EQ(fresh->RunCount, 0);
    EXPECT_EQ(fresh->TotalTime, 0.0);
    EXPECT_EQ(fresh->MaxTime, 0.0);
    EXPECT_EQ(fresh->LastTime, 0.0);
    EXPECT_EQ(fresh->ReferenceTime, 0.0);
    EXPECT_EQ(fresh->GetResult(), 0.0);
    EXPECT_EQ(fresh->StopWatch, nullptr);
    EXPECT_EQ(fresh->StatusWindow, nullptr);
    EXPECT_EQ(fresh->TestType, ttCPU);
    EXPECT_TRUE(fresh->ShowStatus);
    // The descendant's own step comes after the base's StatusPause := 3.
    EXPECT_EQ(fresh->StatusPause, 0);
    EXPECT_EQ(fresh->GetName(), "Probe");
    EXPECT_EQ(fresh->GetDescription(), "Checks the test base.");
}

TEST_F(TTestBase, RunWithoutAStopWatchRaisesAndChangesNothing)
{
    // With the status on, Opened staying 0 shows that the stopwatch is checked before a window is
    // made.
    Probe->ShowStatus = true;
    try {
        Probe->Run();
        FAIL() << "Run without a stopwatch did not raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Probe: You need to give me a StopWatch before I can run!");
    }
    // Not even AfterRun is called, unlike in a run whose window could not be opened.
    EXPECT_TRUE(Probe->Calls.empty());
    EXPECT_EQ(Log.Opened, 0);
    EXPECT_EQ(Probe->RunCount, 0);
    EXPECT_EQ(Probe->MinTime, 1e100);
    EXPECT_EQ(Probe->TotalTime, 0.0);
}

TEST_F(TTestBase, OnlyExecuteLiesInsideTheTimedInterval)
{
    Probe->StopWatch = &Watch;
    RunFor(2);
    EXPECT_EQ(Probe->Calls, (std::vector<std::string>{"BeforeRun", "Execute", "AfterRun with RunCount 1"}));
    EXPECT_EQ(Probe->StartSeenByExecute, 1000);
    // -1 means that no stop reading exists yet, so the stopwatch was still running inside Execute.
    EXPECT_EQ(Probe->StopSeenByExecute, -1);
    EXPECT_EQ(Watch.StopReading(), 1002);
    EXPECT_EQ(Log.Opened, 0) << "no window without ShowStatus";
    EXPECT_EQ(Probe->StatusWindow, nullptr);
}

struct TStatisticsCase {
    std::vector<int64_t> Counts; // per run, at 8 counts a second
    double Total, Max, Min, Last;
};

class TTestStatistics : public TTestBase, public ::testing::WithParamInterface<TStatisticsCase> {};

TEST_P(TTestStatistics, AccumulateOverRuns)
{
    const TStatisticsCase& c = GetParam();
    Probe->StopWatch = &Watch;
    for (int64_t counts : c.Counts)
        RunFor(counts);
    EXPECT_EQ(Probe->RunCount, static_cast<int32_t>(c.Counts.size()));
    EXPECT_EQ(Probe->TotalTime, c.Total);
    EXPECT_EQ(Probe->MaxTime, c.Max);
    EXPECT_EQ(Probe->MinTime, c.Min);
    EXPECT_EQ(Probe->LastTime, c.Last);
}

// Counts 2, 4, 1 are 0.25, 0.5 and 0.125 s, together 0.875. The third case reorders them so that
// the last time is neither the longest nor the shortest.
INSTANTIATE_TEST_SUITE_P(Runs, TTestStatistics,
                         ::testing::Values(TStatisticsCase{{2}, 0.25, 0.25, 0.25, 0.25},
                                           TStatisticsCase{{2, 4, 1}, 0.875, 0.5, 0.125, 0.125},
                                           TStatisticsCase{{4, 1, 2}, 0.875, 0.5, 0.125, 0.25},
                                           TStatisticsCase{{3, 3}, 0.75, 0.375, 0.375, 0.375}));

// Equal times can be told apart only by the sign of zero: a stopwatch with a negative
// frequency measures an empty interval as -0.0, which equals the +0.0 already held.
TEST_F(TTestBase, ATimeEqualToTheLongestOrShortestLeavesThemAsTheyWere)
{
    Probe->StopWatch = &Watch;
    // Replaces the initial MinTime with +0.0, from 0 / 8; MaxTime holds +0.0 from the start.
    RunFor(0);
    ASSERT_EQ(Probe->MinTime, 0.0);
    ASSERT_FALSE(std::signbit(Probe->MinTime));

    TFakeClocks negativeClocks = ClocksAt(-8);
    negativeClocks.Counter = {5, 5};
    TStopWatch negativeWatch(negativeClocks);
    Probe->StopWatch = &negativeWatch;
    Probe->Run();

    // The two checks below need this negative zero: only with it would a comparison that also
    // accepted equality store a visibly different value.
    ASSERT_TRUE(std::signbit(Probe->LastTime));
    EXPECT_FALSE(std::signbit(Probe->MaxTime));
    EXPECT_FALSE(std::signbit(Probe->MinTime));
    EXPECT_EQ(Probe->RunCount, 2);
}

// 2^53 + 1 + 2^-52 comes out 2^53 when the sum is first formed in extended precision (a
// tie, to even), but 2^53 + 2 when it is formed in double precision.
TEST(TTestTotal, IsSummedInExtendedPrecision)
{
    TFakeClocks clocks = ClocksAt(int64_t{1} << 52);
    clocks.Counter = {0, (int64_t{1} << 52) + 1};
    TStopWatch watch(clocks);
    auto probe = TTest::Create<TProbe>();
    probe->ShowStatus = false;
    probe->StopWatch = &watch;
    // Neighbouring doubles here are 2 apart, while extended precision still has steps of 2^-10.
    // The 2^-52 is lost in that first rounding, which is what makes the tie.
    probe->TotalTime = 0x1p53;
    probe->Run();
    ASSERT_EQ(probe->LastTime, 1.0 + 0x1p-52);
    EXPECT_EQ(probe->TotalTime, 0x1p53);
}

struct TScoreCase {
    // Becomes part of the gtest name, so it must be unique and consist of letters and digits.
    const char* Name;
    double ReferenceTime, MinTime;
    int32_t Score;
};

class TTestScore : public TTestBase, public ::testing::WithParamInterface<TScoreCase> {};

TEST_P(TTestScore, ComparesTheShortestTimeWithTheReference)
{
    Probe->ReferenceTime = GetParam().ReferenceTime;
    Probe->MinTime = GetParam().MinTime;
    EXPECT_EQ(Probe->Score(), GetParam().Score);
}

// The score is 1000 * ReferenceTime / MinTime, rounded to the nearest integer with ties to even:
// 62.5 gives 62 and 187.5 gives 188. 1000 * 2^24 is 16,777,216,000, whose low 32 bits,
// 3,892,314,112, read as a signed number are -402,653,184.
INSTANTIATE_TEST_SUITE_P(
    Cases, TTestScore,
    ::testing::Values(TScoreCase{"EqualToTheReference", 5.845, 5.845, 1000},
                      TScoreCase{"HalfTheReference", 5.845, 5.845 / 2, 2000}, TScoreCase{"NoRunYet", 5.845, 1e100, 0},
                      TScoreCase{"ZeroTime", 5.845, 0.0, 0}, TScoreCase{"TieRoundsDownToEven", 1.0, 16.0, 62},
                      TScoreCase{"TieRoundsUpToEven", 3.0, 16.0, 188}, TScoreCase{"NegativeTie", -1.0, 16.0, -62},
                      TScoreCase{"KeepsTheLow32Bits", 1.0, 0x1p-24, -402653184},
                      TScoreCase{"BeyondInt64", 1e300, 1e-300, 0},
                      TScoreCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 1.0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TestTypeText, NamesEveryKindAndUnknownPastThem)
{
    // Plain integers, because 11 and 255 lie past the named kinds and must still give a text.
    const std::vector<std::pair<int, std::string>> cases
        = {{0, "CPU"},      {1, "FPU"},      {2, "3d-Graphics"}, {3, "2d-Graphics"}, {4, "Disk"},
           {5, "Memory"},   {6, "System"},   {7, "SSE"},         {8, "SSE2"},        {9, "3dNow!"},
           {10, "Threads"}, {11, "Unknown"}, {255, "Unknown"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(TestTypeText(static_cast<TTestType>(value)), text) << value;
}

TEST_F(TTestBase, StatusWindowShowsHeaderCompletionAndScoreThenCloses)
{
    Probe->ShowStatus = true;
    Probe->StopWatch = &Watch;
    Probe->ReferenceTime = 1.0;
    RunFor(2); // 0.25 s: score 4000
    Probe->TestType = static_cast<TTestType>(11);
    RunFor(4); // MinTime stays 0.25

    const std::vector<std::string> header = {"<show>",
                                             "<clear>",
                                             "Test name: Probe",
                                             "Test description: Checks the test base.",
                                             "Test version: 0.9",
                                             "Test authors: Q. A. Tester"};
    std::vector<std::string> expected = header;
    // The number is right-aligned in seven characters after the colon, with a comma between
    // thousands.
    expected.insert(expected.end(), {"Test type: CPU", "Run #: 1", "TEST COMPLETE", "Score:  4,000"});
    expected.insert(expected.end(), header.begin(), header.end());
    expected.insert(expected.end(), {"Test type: Unknown", "Run #: 2", "TEST COMPLETE", "Score:  4,000"});
    EXPECT_EQ(Log.Lines, expected);
    // A window lives for one run and is not reused by the next.
    EXPECT_EQ(Log.Opened, 2);
    EXPECT_EQ(Log.Closed, 2);
    EXPECT_EQ(Probe->StatusWindow, nullptr);
}

TEST_F(TTestBase, AnExceptionInExecutePassesThroughAfterRunToTheCaller)
{
    Probe->ShowStatus = true;
    Probe->StopWatch = &Watch;
    Probe->ReferenceTime = 2.0;
    RunFor(2);
    Probe->FailInExecute = true;
    // Drops the first run's entries. Log.Closed keeps its count, hence the 2 expected below.
    Probe->Calls.clear();
    Log.Lines.clear();
    Clocks.Counter = {2000};

    // EXPECT_THROW checks only the type, so the inner handler looks at the message and the closed
    // window, then rethrows.
    EXPECT_THROW(
        {
            try {
                Probe->Run();
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "Execute failed");
                EXPECT_EQ(Log.Closed, 2) << "the window is gone before the caller sees the failure";
                throw;
            }
        },
        Exception);
    EXPECT_EQ(Probe->Calls, (std::vector<std::string>{"BeforeRun", "Execute", "AfterRun with RunCount 1"}));
    EXPECT_EQ(Log.Lines.back(), "Score:  8,000") << "AfterRun still reports";
    EXPECT_EQ(Probe->StatusWindow, nullptr);
    // These are the first run's figures: a run that fails in Execute is neither counted nor timed.
    EXPECT_EQ(Probe->RunCount, 1);
    EXPECT_EQ(Probe->TotalTime, 0.25);
    EXPECT_EQ(Probe->LastTime, 0.25);
    EXPECT_EQ(Watch.StartReading(), 2000);
}

TEST_F(TTestBase, AWindowThatCouldNotBeOpenedIsNotWrittenTo)
{
    Probe->ShowStatus = true;
    Probe->StopWatch = &Watch;
    Log.FailToOpen = true;
    EXPECT_THROW(Probe->Run(), Exception);
    EXPECT_TRUE(Log.Lines.empty());
    EXPECT_EQ(Probe->StatusWindow, nullptr);
    EXPECT_EQ(Probe->RunCount, 0);
    // The base's BeforeRun threw before the probe could record it, yet AfterRun is still called
    // and has to cope with a null StatusWindow.
    EXPECT_EQ(Probe->Calls, (std::vector<std::string>{"AfterRun with RunCount 0"}));
}

TEST_F(TTestBase, WithoutAWindowFactoryTheStatusGoesToStandardOutput)
{
    SetStatusWindowFactory(nullptr);
    Probe->ShowStatus = true;
    Probe->StopWatch = &Watch;
    Probe->ReferenceTime = 0.001;
    Probe->TestType = ttThreads;
    ::testing::internal::CaptureStdout();
    RunFor(8); // 1 s: score 1
    // Showing and clearing a window have no counterpart in this output; only the lines of text
    // appear.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Test name: Probe\n"
              "Test description: Checks the test base.\n"
              "Test version: 0.9\n"
              "Test authors: Q. A. Tester\n"
              "Test type: Threads\n"
              "Run #: 1\n"
              "TEST COMPLETE\n"
              "Score:      1\n");
}

TEST(TTestFloatingPoint, ConstructionMasksExceptionsSoDivisionByZeroGivesInfinity)
{
    // Everything that construction has to put back: rounding toward zero, and on x86-64
    // division by zero unmasked in both units, double precision, flush-to-zero and DAZ.
    std::fesetround(FE_TOWARDZERO);
#if defined(__x86_64__)
    // The precision bits are cleared before _FPU_DOUBLE is put in, since the extended setting has
    // both of them on and would survive the OR.
    fpu_control_t x87 = (0x037F & ~(_FPU_MASK_ZM | _FPU_EXTENDED)) | _FPU_DOUBLE | _FPU_RC_ZERO;
    _FPU_SETCW(x87);
    // Starts from the current register, which keeps the rounding mode set by fesetround.
    _mm_setcsr((_mm_getcsr() & ~_MM_MASK_DIV_ZERO) | _MM_FLUSH_ZERO_ON | 0x0040);
#endif

    auto probe = TTest::Create<TProbe>();

#if defined(__x86_64__)
    _FPU_GETCW(x87);
    // Stops the test here on a mismatch, because dividing with the exception unmasked would raise
    // a signal and end the whole program.
    ASSERT_EQ(x87, 0x037F) << std::hex << x87;
    // The low six bits are sticky flags that earlier arithmetic may have set, so they are left
    // out.
    ASSERT_EQ(_mm_getcsr() & ~0x3Fu, 0x1F80u) << std::hex << _mm_getcsr();
#endif
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    // Volatile keeps the compiler from working out the quotients itself. On x86-64 the double
    // division uses SSE and the long double one the x87 unit, so both are exercised.
    volatile double one = 1.0;
    volatile double zero = 0.0;
    volatile long double extendedOne = 1.0L;
    volatile long double extendedZero = 0.0L;
    EXPECT_EQ(one / zero, std::numeric_limits<double>::infinity());
    EXPECT_EQ(extendedOne / extendedZero, std::numeric_limits<long double>::infinity());
}

} // namespace
