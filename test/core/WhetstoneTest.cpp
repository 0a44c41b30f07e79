/*
 * Checks the Whetstone test class against fixed numbers, with a fake clock so that no assertion
 * depends on real time. The fixture builds a fresh instance, silences its status output and hands
 * it a stopwatch; RunWith then sets the run count, queues two clock readings and runs the
 * benchmark. Tests read the benchmark's variables directly afterwards, often after Scribble has
 * spoiled them, so that leftovers cannot pass for results. The loop counts are checked apart from
 * the run by calling BeforeRun alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <string>

#include "FakeClocks.h"
#include "timedtest/Whetstone.h"

using namespace vornex;

namespace {

class TWhetstoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Whetstone->ShowStatus = false;
        Whetstone->StopWatch = &Watch;
    }

    void RunWith(int32_t runs)
    {
        Whetstone->Runs = runs;
        // One reading for the start and one for the stop. The queue must be filled again before
        // each further run.
        Clocks.Counter = {0, 1};
        Whetstone->Run();
    }

    // Values no module would leave, so that every field the run sets is seen to be set.
    void Scribble()
    {
        TWhetstone& w = *Whetstone;
        // The tests use E1 from index 1 to 4, so slot 0 is not spoiled.
        w.E1 = {0.0, 9.0, 9.0, 9.0, 9.0};
        w.X = w.Y = w.Z = w.X1 = w.X2 = w.X3 = w.X4 = 9.0;
        w.J = w.K = w.L = 9;
    }

    // Every variable of the benchmark, bit for bit.
    std::array<uint64_t, 12> Snapshot() const
    {
        const TWhetstone& w = *Whetstone;
        // Comparing bits tells 0.0 from -0.0 and lets equal NaNs match. J, K and L share one
        // double: 2, 3 and 3 give 2003003, which is unambiguous while K and L stay small.
        return std::bit_cast<std::array<uint64_t, 12>>(
            std::array<double, 12>{w.E1[1], w.E1[2], w.E1[3], w.E1[4], w.X, w.Y, w.Z, w.X1, w.X2, w.X3, w.X4,
                                   static_cast<double>(w.J) * 1e6 + w.K * 1e3 + w.L});
    }

    // Declared before Watch, which is built on it, and so destroyed after it.
    TFakeClocks Clocks;
    TStopWatch Watch{Clocks};
    std::unique_ptr<TWhetstone> Whetstone = TTest::Create<TWhetstone>();
};

TEST_F(TWhetstoneTest, ConstructionDescribesTheTestAndSetsFiftyThousandRuns)
{
    auto fresh = TTest::Create<TWhetstone>();
    EXPECT_EQ(fresh->GetName(), "Whetstone");
    EXPECT_EQ(fresh->GetDescription(), "This is a port of Pardalo's Whetstone test.");
    EXPECT_EQ(fresh->Version, "1.0");
    EXPECT_EQ(fresh->Authors, "Orrick, Pardalo");
    EXPECT_EQ(fresh->TestType, ttFPU);
    EXPECT_EQ(std::bit_cast<uint64_t>(fresh->ReferenceTime), 0x40176147AE147AE1u);
    EXPECT_EQ(fresh->Runs, 50000);
    EXPECT_TRUE(fresh->ShowStatus);
    EXPECT_EQ(fresh->StatusPause, 3);
    EXPECT_EQ(fresh->MinTime, 1e100);
    EXPECT_EQ(fresh->N2, 0);
    EXPECT_EQ(fresh->GetResult(), 0.0);
}

TEST_F(TWhetstoneTest, ResetRestoresTheRunsWithTheStatistics)
{
    // A run first gives the statistics something to reset. RunCount is not among them: it is still
    // 1 after Reset.
    RunWith(0);
    Whetstone->Runs = 7;
    Whetstone->Reset();
    EXPECT_EQ(Whetstone->Runs, 50000);
    EXPECT_EQ(Whetstone->MinTime, 1e100);
    EXPECT_EQ(Whetstone->TotalTime, 0.0);
    EXPECT_EQ(Whetstone->RunCount, 1);
}

TEST_F(TWhetstoneTest, RunWithoutAStopWatchNamesTheTest)
{
    Whetstone->StopWatch = nullptr;
    try {
        Whetstone->Run();
        FAIL() << "Run without a stopwatch did not raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Whetstone: You need to give me a StopWatch before I can run!");
    }
    EXPECT_EQ(Whetstone->RunCount, 0);
    // With the default 50000 runs, BeforeRun would have made N2 12 * 50000 = 600000.
    EXPECT_EQ(Whetstone->N2, 0) << "BeforeRun must not have run";
}

struct TCountsCase {
    int32_t Runs;
    // Counts[i] is the expected N(i+1), so index 7 holds N8.
    std::array<int32_t, 11> Counts;
};

class TWhetstoneCounts : public TWhetstoneTest, public ::testing::WithParamInterface<TCountsCase> {};

TEST_P(TWhetstoneCounts, BeforeRunMultipliesThePublishedCountsWithWrapAround)
{
    TWhetstone& w = *Whetstone;
    // These three counts are expected to be 0 for any number of runs. Starting them at 77 shows
    // that BeforeRun writes them.
    w.N1 = w.N5 = w.N10 = 77;
    w.Runs = GetParam().Runs;
    w.BeforeRun();
    const std::array<int32_t, 11> counts = {w.N1, w.N2, w.N3, w.N4, w.N5, w.N6, w.N7, w.N8, w.N9, w.N10, w.N11};
    EXPECT_EQ(counts, GetParam().Counts);
}

// 2388747 is the last run count whose N8 fits: 899 * 2388747 = 2147483553. One more gives
// 2147484452, which wraps by 2^32 to -2147482844. At 2147483647 runs an even factor k wraps to -k
// and an odd one to 2^31 - k, so 345 becomes 2147483303.
INSTANTIATE_TEST_SUITE_P(
    Runs, TWhetstoneCounts,
    ::testing::Values(
        TCountsCase{1, {0, 12, 14, 345, 0, 210, 32, 899, 616, 0, 93}},
        TCountsCase{50000, {0, 600000, 700000, 17250000, 0, 10500000, 1600000, 44950000, 30800000, 0, 4650000}},
        TCountsCase{0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        TCountsCase{-1, {0, -12, -14, -345, 0, -210, -32, -899, -616, 0, -93}},
        TCountsCase{2388747,
                    {0, 28664964, 33442458, 824117715, 0, 501636870, 76439904, 2147483553, 1471468152, 0, 222153471}},
        TCountsCase{2388748,
                    {0, 28664976, 33442472, 824118060, 0, 501637080, 76439936, -2147482844, 1471468768, 0, 222153564}},
        TCountsCase{2147483647, {0, -12, -14, 2147483303, 0, -210, -32, 2147482749, -616, 0, 2147483555}}));

TEST_F(TWhetstoneTest, WithoutRunsEveryModuleOnlySetsItsStartingValues)
{
    Scribble();
    RunWith(0);
    const TWhetstone& w = *Whetstone;
    EXPECT_EQ(w.E1[1], 1.0);
    EXPECT_EQ(w.E1[2], 2.0);
    EXPECT_EQ(w.E1[3], 3.0);
    EXPECT_EQ(w.E1[4], -1.0);
    EXPECT_EQ(w.X, 0.75);
    EXPECT_EQ(w.Y, 1.0);
    EXPECT_EQ(w.Z, 1.0);
    EXPECT_EQ(w.X1, 1.0);
    EXPECT_EQ(w.X2, -1.0);
    EXPECT_EQ(w.X3, -1.0);
    EXPECT_EQ(w.X4, -1.0);
    EXPECT_EQ(w.J, 2);
    EXPECT_EQ(w.K, 3);
    EXPECT_EQ(w.L, 3);
    EXPECT_EQ(w.RunCount, 1);
}

// E1[4] is what modules 2 and 3 leave; its value was worked out apart from this code, in
// exact rational arithmetic rounded to a 64-bit significand per operation and to 53 bits
// per store. Evaluated in double precision instead, it would end in ...b60 and ...f34.
struct TEndStateCase {
    int32_t Runs;
    double E1Four;
};

class TWhetstoneEndState : public TWhetstoneTest, public ::testing::WithParamInterface<TEndStateCase> {};

TEST_P(TWhetstoneEndState, IsWhatTheModulesLeave)
{
    const int32_t runs = GetParam().Runs;
    Scribble();
    RunWith(runs);
    const TWhetstone& w = *Whetstone;

    // These seven end where a run of 0 leaves them, however many passes were made.
    EXPECT_EQ(w.X1, 1.0);
    EXPECT_EQ(w.X2, -1.0);
    EXPECT_EQ(w.X3, -1.0);
    EXPECT_EQ(w.X4, -1.0);
    EXPECT_EQ(w.J, 2);
    EXPECT_EQ(w.K, 3);
    EXPECT_EQ(w.L, 3);
    // Module 9 swaps an even number of times: 616 per run.
    EXPECT_EQ(w.E1[1], 3.0);
    EXPECT_EQ(w.E1[2], 2.0);
    EXPECT_EQ(w.E1[3], 3.0);
    // Exact equality is intended: for one run, double precision would be off by just three units
    // in the last place (b5d against b60).
    EXPECT_EQ(w.E1[4], GetParam().E1Four);

    EXPECT_EQ(w.Y, 1.0);
    // Each product is computed in long double and stored as double before its next use, since that
    // rounding decides the last bits of Z. The values are about 0.99995 and 0.999925, and Z is
    // their mean.
    const double x = (1.0L + 1.0) * 0.499975L;
    const double y = (static_cast<long double>(x) + 1.0) * 0.499975L;
    EXPECT_EQ(w.Z, static_cast<double>((static_cast<long double>(x) + y) / 2.0L));

    // Module 11 raises 0.75 to the power (1 / (2 T1)) once per pass.
    const long double exponent = std::pow(1.0L / (2.0L * 0.50025L), 93.0L * runs);
    // The closed form skips the rounding of each pass, hence a tolerance instead of equality. For
    // one run the exponent is about 0.9546 and X about 0.7599.
    EXPECT_NEAR(w.X, static_cast<double>(std::pow(0.75L, exponent)), 1e-13);
}

INSTANTIATE_TEST_SUITE_P(Runs, TWhetstoneEndState,
                         ::testing::Values(TEndStateCase{1, -0x1.21597b2210b5dp+0},
                                           TEndStateCase{2, -0x1.20915a75b1f2ap+0}));

TEST_F(TWhetstoneTest, EveryExecuteWithTheSameCountsComputesTheSameValues)
{
    RunWith(3);
    const std::array<uint64_t, 12> first = Snapshot();
    // The second run must set every value itself, not find it left over from the first.
    Scribble();
    Clocks.Counter = {0, 1};
    Whetstone->Run();
    EXPECT_EQ(Snapshot(), first);
    EXPECT_EQ(Whetstone->RunCount, 2);
}

} // namespace
