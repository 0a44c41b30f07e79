#include <gtest/gtest.h>

#include "burn/BurnRun.h"
#include "burn/ReferenceAnswers.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"
#include "common/Digest.h"
#include "common/Exceptions.h"

using namespace vornex;

namespace {

class PiWorkloadTest : public ::testing::Test {
protected:
    PiWorkloadTest() { Burn.Begin(); }

    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

TEST_F(PiWorkloadTest, DigestsTheTextAndTheLoweredOneWhereTheSpigotMayGiveIt)
{
    EXPECT_EQ(TExpectedAnswer::Computed(RegisteredWorkload("pi"), 10).Digests(),
              (TDigests{{"text", HexDigest(DigestOf(std::string_view("03141592653")))}}));
    EXPECT_EQ(TExpectedAnswer::Computed(RegisteredWorkload("pi"), 3).Digests(),
              (TDigests{{"text", HexDigest(DigestOf(std::string_view("0314")))},
                        {"lowered_text", HexDigest(DigestOf(std::string_view("0313")))}}));
}

TEST_F(PiWorkloadTest, AWrongDigitIsToldByItsPlaceAndTheDigestsOfBothTexts)
{
    Burn.RunIteration(RegisteredWorkload("pi"), 100);
    const TExpectedAnswer expected = TExpectedAnswer::Computed(RegisteredWorkload("pi"), 100);
    Burn.CorruptLastResult();
    const TMismatch mismatch = expected.Describe(Burn);
    EXPECT_EQ(mismatch.Where, "digit 100");
    EXPECT_EQ(mismatch.Expected, HexDigest(DigestOf(PiReference(100).Text)));
    EXPECT_NE(mismatch.Actual, mismatch.Expected);
}

// Where the reference accepts two texts, a change of any digit still fails and is found
// where it was made, also past the place where the two texts part.
class PiWithTwoTexts : public PiWorkloadTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(PiWithTwoTexts, CatchAChangeOfAnyDigit)
{
    const int32_t n = GetParam();
    const TExpectedAnswer expected = TExpectedAnswer::Computed(RegisteredWorkload("pi"), n);
    ASSERT_EQ(expected.Digests().size(), 2u) << "no lowered text for n = " << n;
    Burn.RunIteration(RegisteredWorkload("pi"), n);
    ASSERT_TRUE(expected.Matches(Burn));
    for (size_t digit = 0; digit < Burn.LastRun().Parts(); ++digit) {
        Burn.RunIteration(RegisteredWorkload("pi"), n);
        Burn.CorruptLastResult(digit);
        EXPECT_FALSE(expected.Matches(Burn)) << "digit " << digit;
        EXPECT_EQ(expected.Describe(Burn).Where, "digit " + std::to_string(digit));
    }
}

// 49 gives the text, whose last digit 5 is one bit from the lowered 4; 50 gives the lowered
// text; 361 gives the lowered text, which ends in a held nine.
INSTANTIATE_TEST_SUITE_P(Table, PiWithTwoTexts, ::testing::Values(49, 50, 361));

// The spigot's arithmetic wraps beyond the range, and no text exists below 0 digits (the range
// starts at 1: no digit is no work).
TEST(PiWorkload, TheReferenceRefusesEveryNOutsideTheRange)
{
    EXPECT_THROW(TExpectedAnswer::Computed(RegisteredWorkload("pi"), RegisteredWorkload("pi").MaxN + 1), ERangeError);
    EXPECT_THROW(TExpectedAnswer::Computed(RegisteredWorkload("pi"), -1), ERangeError);
}

} // namespace
