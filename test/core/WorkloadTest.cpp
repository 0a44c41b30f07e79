#include "timing/CalculatePi.h"
#include "timing/TALMO_Common.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

using namespace vornex;

namespace {

struct TFibonacciCase {
    int32_t n;
    int32_t result;
};

class FibonacciValue : public testing::TestWithParam<TFibonacciCase> {};

TEST_P(FibonacciValue, MatchesTheSequence)
{
    EXPECT_EQ(Fibonacci(GetParam().n), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Edges, FibonacciValue,
                         testing::Values(TFibonacciCase{std::numeric_limits<int32_t>::min(), 1}, TFibonacciCase{-5, 1},
                                         TFibonacciCase{0, 1}, TFibonacciCase{1, 1}, TFibonacciCase{2, 1},
                                         TFibonacciCase{3, 2}, TFibonacciCase{4, 3}, TFibonacciCase{10, 55},
                                         TFibonacciCase{25, 75'025}, TFibonacciCase{40, 102'334'155}));

// The largest n that fits, and the first one that does not: billions of calls each.
TEST(FibonacciLimit, FortySixIsTheLargestThatFits)
{
    EXPECT_EQ(Fibonacci(46), 1'836'311'903);
}

TEST(FibonacciLimit, FortySevenOverflows)
{
    // Any larger n descends to 47 first, so 47 stands for them all.
    try {
        Fibonacci(47);
        FAIL() << "Fibonacci(47) did not overflow";
    } catch (const EIntOverflow& e) {
        EXPECT_STREQ(e.what(), "Integer overflow");
    }
}

struct TPiCase {
    int32_t n;
    std::string result;
};

class PiValue : public testing::TestWithParam<TPiCase> {};

TEST_P(PiValue, WritesTheWholeString)
{
    std::string result = "previous content";
    CalculatePi(GetParam().n, result);
    EXPECT_EQ(result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Worked, PiValue,
                         testing::Values(TPiCase{0, "0"}, TPiCase{1, "02"}, TPiCase{2, "031"},
                                         TPiCase{10, "03141592653"}, TPiCase{20, "031415926535897932384"},
                                         // The 32nd digit is one short: the carry into it would come in a later pass.
                                         TPiCase{32, "031415926535897932384626433832794"},
                                         // The 9 of the sixth pass is still held at the end: its position stays '\0'.
                                         TPiCase{6, std::string("031415\0", 7)}));

class PiRefused : public testing::TestWithParam<int32_t> {};

TEST_P(PiRefused, RaisesRangeErrorAndLeavesTheStringAlone)
{
    std::string result = "untouched";
    try {
        CalculatePi(GetParam(), result);
        ADD_FAILURE() << "n = " << GetParam() << " was accepted";
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "Range check error");
    }
    EXPECT_EQ(result, "untouched");
}

// Negative n, and n whose (10 n) / 3 cells 32-bit indices cannot reach.
INSTANTIATE_TEST_SUITE_P(Lengths, PiRefused,
                         testing::Values(-1, -5000, std::numeric_limits<int32_t>::min(), 644'245'095,
                                         std::numeric_limits<int32_t>::max()));

std::string PiDigits()
{
    std::ifstream file(VORNEX_TEST_DATA "/pi_digits.txt");
    std::string digits;
    file >> digits;
    return digits;
}

class PiDigitsAgree : public testing::TestWithParam<int32_t> {};

TEST_P(PiDigitsAgree, WithTheReferenceDigits)
{
    const int32_t n = GetParam();
    const std::string reference = PiDigits();
    ASSERT_GE(reference.size(), static_cast<size_t>(n));
    std::string result;
    CalculatePi(n, result);
    EXPECT_EQ(result.substr(0, 1), "0");
    EXPECT_EQ(result.substr(1), reference.substr(0, n));
}

INSTANTIATE_TEST_SUITE_P(Long, PiDigitsAgree, testing::Values(1000, 2000, 5000));

} // namespace
