#include <gtest/gtest.h>

#include "burn/BurnRun.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"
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
    EXPECT_STREQ(RegisteredWorkload("fibonacci").WorkUnit, "calls");
    for (int32_t n = RegisteredWorkload("fibonacci").MinN; n <= 25; ++n)
        EXPECT_EQ(RegisteredWorkload("fibonacci").Work(n, 0), CountedCalls(n)) << "n = " << n;
    EXPECT_EQ(RegisteredWorkload("fibonacci").Work(RegisteredWorkload("fibonacci").MaxN, 0), 2.0 * 1'836'311'903 - 1);
}

// The range ends with the last value that fits: the answer of the next n overflows.
TEST(FibonacciWorkload, TheRangeEndsWithTheLastValueThatFits)
{
    EXPECT_EQ(
        TExpectedAnswer::Computed(RegisteredWorkload("fibonacci"), RegisteredWorkload("fibonacci").MaxN).Digests(),
        (TDigests{{"value", "1836311903"}}));
    EXPECT_THROW(TExpectedAnswer::Computed(RegisteredWorkload("fibonacci"), RegisteredWorkload("fibonacci").MaxN + 1),
                 EIntOverflow);
}

// A result of one part: both values and no place.
TEST(FibonacciWorkload, AWrongValueIsToldAsBothValues)
{
    TStopWatch watch;
    TBurnRun burn(watch);
    burn.Begin();
    burn.RunIteration(RegisteredWorkload("fibonacci"), 10);
    const TExpectedAnswer expected = TExpectedAnswer::Computed(RegisteredWorkload("fibonacci"), 10);
    ASSERT_TRUE(expected.Matches(burn));
    burn.CorruptLastResult();
    const TMismatch mismatch = expected.Describe(burn);
    EXPECT_EQ(mismatch.Expected, "55");
    EXPECT_EQ(mismatch.Actual, "54");
    EXPECT_EQ(mismatch.Where, "");
}

} // namespace
