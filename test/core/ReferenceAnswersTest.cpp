#include "burn/ReferenceAnswers.h"
#include "common/Exceptions.h"
#include "timing/CalculatePi.h"
#include "timing/TALMO_Common.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

using namespace vornex;

namespace {

// The recursion costs 2 F(n) calls: up to 38 the whole range stays near a second.
TEST(FibonacciReference, AgreesWithTheRecursionFromBelowZeroTo38)
{
    for (int32_t n = -2; n <= 38; ++n)
        EXPECT_EQ(FibonacciReference(n), Fibonacci(n)) << "n = " << n;
}

TEST(FibonacciReference, ReachesTheLargestValuesThatFit)
{
    EXPECT_EQ(FibonacciReference(std::numeric_limits<int32_t>::min()), 1);
    EXPECT_EQ(FibonacciReference(45), 1'134'903'170);
    EXPECT_EQ(FibonacciReference(46), 1'836'311'903);
}

TEST(FibonacciReference, OverflowsFrom47OnWithTheRecursionsError)
{
    for (int32_t n : {47, 48, 90, std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        try {
            FibonacciReference(n);
            ADD_FAILURE() << "no overflow";
        } catch (const EIntOverflow& e) {
            EXPECT_STREQ(e.what(), "Integer overflow");
        }
    }
}

std::string SpigotResult(int32_t n)
{
    std::string result;
    CalculatePi(n, result);
    return result;
}

// Whether the spigot's string for n is the reference's only text, its Text while a lowered
// one was also possible, or its LoweredText.
enum class TPiOutcome { Only, TextOfTwo, Lowered };

struct TPiCase {
    const char* Name;
    int32_t N;
    TPiOutcome Outcome;
};

class PiReferenceMatchesTheSpigot : public testing::TestWithParam<TPiCase> {};

TEST_P(PiReferenceMatchesTheSpigot, ForThisN)
{
    const TPiReference reference = PiReference(GetParam().N);
    const std::string result = SpigotResult(GetParam().N);
    EXPECT_TRUE(reference.Accepts(result));
    switch (GetParam().Outcome) {
    case TPiOutcome::Only:
        EXPECT_EQ(result, reference.Text);
        EXPECT_EQ(reference.LoweredText, "");
        break;
    case TPiOutcome::TextOfTwo:
        EXPECT_EQ(result, reference.Text);
        EXPECT_NE(reference.LoweredText, "");
        break;
    case TPiOutcome::Lowered:
        EXPECT_EQ(result, reference.LoweredText);
        EXPECT_NE(reference.Text, result);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PiReferenceMatchesTheSpigot,
    testing::Values(TPiCase{"NoPass", 0, TPiOutcome::Only},
                    // Three cells sum to 2.93: the series, not Pi, gives the digit.
                    TPiCase{"OneDigitFromThreeCells", 1, TPiOutcome::Only}, TPiCase{"TwoDigits", 2, TPiOutcome::Only},
                    TPiCase{"OneHeldNine", 6, TPiOutcome::Only}, TPiCase{"TwoHeldNines", 46, TPiOutcome::Only},
                    TPiCase{"SixHeldNines", 768, TPiOutcome::Only},
                    // Pi goes on "...795028" but 106 cells fall 0.4 short in the last place: "...794".
                    TPiCase{"SeriesShortOfPi", 32, TPiOutcome::Only},
                    // The series goes on "...9036 0005": the spigot's remainder holds the carry back.
                    TPiCase{"Lowered", 360, TPiOutcome::Lowered},
                    // "...90360 0105": lowering turns the last 0 into a held nine.
                    TPiCase{"LoweredIntoAHeldNine", 361, TPiOutcome::Lowered},
                    // "...9437 0275": a place of the same kind, but the remainder's cells differ.
                    TPiCase{"KeptBeforeA0", 557, TPiOutcome::TextOfTwo},
                    TPiCase{"KeptBeforeA0AtThreeDigits", 3, TPiOutcome::TextOfTwo},
                    TPiCase{"Window1000", 1000, TPiOutcome::Only},
                    TPiCase{"Window2000EndsIn900", 2000, TPiOutcome::Only},
                    TPiCase{"Window5000", 5000, TPiOutcome::Only}, TPiCase{"Window10000", 10000, TPiOutcome::Only}),
    [](const testing::TestParamInfo<TPiCase>& info) { return std::string(info.param.Name); });

std::string PiDigits()
{
    std::ifstream file(VORNEX_TEST_DATA "/pi_digits.txt");
    std::string digits;
    file >> digits;
    return digits;
}

TEST(PiReference, TextHoldsPisDigitsFromAnIndependentSource)
{
    const std::string digits = PiDigits();
    ASSERT_EQ(digits.size(), 5100u);
    const std::string text = PiReference(5099).Text;
    EXPECT_EQ(text.front(), '0');
    EXPECT_EQ(text.substr(1), digits.substr(0, 5099));
}

TEST(PiReference, LoweredTextIsOneLessInTheLastPlace)
{
    const TPiReference at360 = PiReference(360);
    EXPECT_EQ(at360.Text.substr(357), "9036");
    EXPECT_EQ(at360.LoweredText.substr(0, 357), at360.Text.substr(0, 357));
    EXPECT_EQ(at360.LoweredText.substr(357), "9035");
    EXPECT_EQ(PiReference(361).LoweredText.substr(357), std::string("9035\0", 5));
}

TEST(PiReference, AcceptsNothingElse)
{
    const TPiReference unique = PiReference(10);
    EXPECT_TRUE(unique.Accepts("03141592653"));
    for (const std::string wrong : {"", "03141592654", "03141592652", "13141592653", "0314159265", "031415926535"})
        EXPECT_FALSE(unique.Accepts(wrong)) << wrong;

    const TPiReference two = PiReference(3);
    EXPECT_TRUE(two.Accepts("0314"));
    EXPECT_TRUE(two.Accepts("0313"));
    for (const std::string wrong : {"", "0312", "0315"})
        EXPECT_FALSE(two.Accepts(wrong)) << wrong;
}

TEST(PiReference, RefusesWhatTheSpigotCannotComputeWithItsError)
{
    // The spigot refuses a negative n, and from 32,212,255 on its 32-bit values wrap.
    for (int32_t n :
         {-1, std::numeric_limits<int32_t>::min(), 32'212'255, 644'245'095, std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        try {
            PiReference(n);
            ADD_FAILURE() << "accepted";
        } catch (const ERangeError& e) {
            EXPECT_STREQ(e.what(), "Range check error");
        }
    }
}

} // namespace
