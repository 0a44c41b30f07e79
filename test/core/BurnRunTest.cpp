#include <gtest/gtest.h>

#include "FakeClocks.h"
#include "burn/BurnRun.h"

using namespace vornex;

namespace {

class BurnRunTest : public ::testing::Test {
protected:
    TFakeClocks clocks;
    TStopWatch watch{clocks};
    TBurnRun run{watch};
};

TEST_F(BurnRunTest, TimesEachIteration)
{
    run.Begin();
    clocks.Counter = {1000, 1250, 2000, 2500};
    EXPECT_EQ(run.RunIteration(TWorkload::Fibonacci, 10), 0.25L);
    EXPECT_EQ(run.RunIteration(TWorkload::Pi, 10), 0.5L);
}

TEST_F(BurnRunTest, WhetstoneTimeRunsFromTheTestsOwnStart)
{
    run.Begin();
    // Outer start, the test's start and stop, then the outer stop.
    clocks.Counter = {0, 400, 900, 1000};
    EXPECT_EQ(run.RunIteration(TWorkload::Whetstone, 1), 0.6L);
    EXPECT_EQ(run.BurnTest().RunCount, 1);
    EXPECT_DOUBLE_EQ(run.BurnTest().LastTime, 0.5);
    EXPECT_FALSE(run.BurnTest().ShowStatus);
    EXPECT_EQ(run.BurnTest().Runs, 1);
}

TEST(BurnRun, NeedsAPerformanceCounter)
{
    TFakeClocks clocks;
    clocks.HasCounter = false;
    TStopWatch watch(clocks);
    TBurnRun run(watch);
    EXPECT_THROW(
        {
            try {
                run.Begin();
            } catch (const EHiResNotAvailable& e) {
                EXPECT_STREQ(e.what(), "High resolution timer is not available");
                throw;
            }
        },
        EHiResNotAvailable);
}

} // namespace
