#include <gtest/gtest.h>

#include "burn/BurnRun.h"
#include "burn/Verification.h"
#include "burn/workloads/FibonacciWorkload.h"
#include "common/Exceptions.h"

using namespace vornex;

namespace {

// The recursion's calls, counted by recursing the same way.
double CountedCalls(int32_t n)
{
    return n < 3 ? 1.0 : 1.0 + CountedCalls(n - 1) + CountedCalls(n - 2);
}

TEST(FibonacciWorkload, ItsWorkIsTheRecursionsCalls)
{
    EXPECT_STREQ(FibonacciWorkload.WorkUnit, "calls");
    for (int32_t n = FibonacciWorkload.MinN; n <= 25; ++n)
        EXPECT_EQ(FibonacciWorkload.Work(n, 0), CountedCalls(n)) << "n = " << n;
    EXPECT_EQ(FibonacciWorkload.Work(FibonacciWorkload.MaxN, 0), 2.0 * 1'836'311'903 - 1);
}

// The range ends with the last value that fits: the answer of the next n overflows.
TEST(FibonacciWorkload, TheRangeEndsWithTheLastValueThatFits)
{
    EXPECT_EQ(TExpectedAnswer::Computed(FibonacciWorkload, FibonacciWorkload.MaxN).Digests(),
              (TDigests{{"value", "1836311903"}}));
    EXPECT_THROW(TExpectedAnswer::Computed(FibonacciWorkload, FibonacciWorkload.MaxN + 1), EIntOverflow);
}

// A result of one part: both values and no place.
TEST(FibonacciWorkload, AWrongValueIsToldAsBothValues)
{
    TStopWatch watch;
    TBurnRun burn(watch);
    burn.Begin();
    burn.RunIteration(FibonacciWorkload, 10);
    const TExpectedAnswer expected = TExpectedAnswer::Computed(FibonacciWorkload, 10);
    ASSERT_TRUE(expected.Matches(burn));
    burn.CorruptLastResult();
    const TMismatch mismatch = expected.Describe(burn);
    EXPECT_EQ(mismatch.Expected, "55");
    EXPECT_EQ(mismatch.Actual, "54");
    EXPECT_EQ(mismatch.Where, "");
}

} // namespace
