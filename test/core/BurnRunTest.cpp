/*
 * Drives burn iterations on scripted clock readings, so the measured times are exact and the
 * missing-timer case can be staged on any machine.
 */
#include <gtest/gtest.h>

#include "FakeClocks.h"
#include "burn/BurnRun.h"
#include "burn/Workloads.h"

using namespace vornex;

namespace {

class BurnRunTest : public ::testing::Test {
protected:
    // The order matters: the watch is built on the clocks and the run on the watch.
    TFakeClocks clocks;
    TStopWatch watch{clocks};
    TBurnRun run{watch};
};

TEST_F(BurnRunTest, TimesEachIteration)
{
    run.Begin();
    // Each iteration uses two readings, start and end: 1250 - 1000 = 250 counts make 0.25 s, and
    // 2500 - 2000 = 500 make 0.5 s.
    clocks.Counter = {1000, 1250, 2000, 2500};
    EXPECT_EQ(run.RunIteration(RegisteredWorkload("fibonacci"), 10), 0.25L);
    EXPECT_EQ(run.RunIteration(RegisteredWorkload("pi"), 10), 0.5L);
}

TEST(BurnRun, NeedsAPerformanceCounter)
{
    TFakeClocks clocks;
    clocks.HasCounter = false;
    TStopWatch watch(clocks);
    TBurnRun run(watch);
    // The inner catch checks the text, then rethrows so that the outer macro still sees the type.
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
