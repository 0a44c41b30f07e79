/*
 * Checks how duration text becomes seconds and how seconds become a 64-bit count of nanoseconds.
 * Parsing has three outcomes: a value, a message that the form is wrong, or a message that the
 * duration is too long to count. The conversion and the addition refuse nothing: they stop at the
 * ends of the 64-bit range.
 */
#include "common/Duration.h"
#include "common/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace vornex;

namespace {

TEST(ParseDuration, AcceptsNumbersWithAndWithoutUnits)
{
    // The last case is the largest whole number of days that fits: 2^63 nanoseconds are about
    // 106751.99 days.
    const struct {
        std::string Text;
        double Seconds;
    } cases[] = {
        {"90s", 90},      {"30m", 1800},
        {"12h", 43200},   {"2d", 172800},
        {"1.5h", 5400},   {"45", 45},
        {"0.5", 0.5},     {".5m", 30},
        {"2.s", 2},       {" 10s ", 10},
        {"\t3m\n", 180},  {"007s", 7},
        {"0.001", 0.001}, {"106751d", 106751.0 * 86400},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseDuration(c.Text), c.Seconds) << "'" << c.Text << "'";
}

// Returns the refusal's text, or "accepted" when nothing was thrown, which matches no expected
// message and so fails the comparison.
std::string MessageFor(const std::string& text)
{
    try {
        ParseDuration(text);
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return "accepted";
}

TEST(ParseDuration, RefusesAnythingElseNamingTheText)
{
    const std::string forms = " is not a valid duration (use a number of seconds above zero, or such a number "
                              "followed by s, m, h or d, such as 90s, 30m or 12h)";
    for (const std::string text : {"",    "  ",  "s",     "3x", "5S", "5 s",  "5ss", "-5s", "+5",   "1e3", "0x10",
                                   "inf", "nan", "1.2.3", ".",  "h5", "1,5h", "0",   "0s",  "0.0d", "-0"})
        EXPECT_EQ(MessageFor(text), "'" + text + "'" + forms);
    // 400 nines exceed the largest double, about 1.8e308, yet the refusal is the one for a wrong
    // form, and it quotes all 401 characters uncut.
    std::string longText(400, '9');
    longText += 's';
    EXPECT_EQ(MessageFor(longText), "'" + longText + "'" + forms);
}

TEST(ParseDuration, RefusesMoreThanNanosecondsCanCount)
{
    // The first two are both 9,223,372,800 seconds and the third is 9,223,372,037, just above the
    // limit of about 9,223,372,036.85.
    for (const std::string text : {"106752d", "2562048h", "9223372037"})
        EXPECT_EQ(MessageFor(text), "'" + text + "' is too long a duration (the longest is 106751d)");
}

constexpr int64_t Most = std::numeric_limits<int64_t>::max();
constexpr int64_t Least = std::numeric_limits<int64_t>::min();

// Deadlines too far away to count stay at the end of the count instead of wrapping into the past.
TEST(SaturatedTime, StopsAtTheEndsOfTheCount)
{
    // 9.3e9 seconds would be 9.3e18 nanoseconds, above the largest count of about 9.22e18, so it
    // saturates; not-a-number becomes 0.
    const struct {
        double Seconds;
        int64_t Nanoseconds;
    } conversions[] = {
        {0.0, 0},
        {1.5, 1'500'000'000},
        {-2.0, -2'000'000'000},
        {106751.0 * 86400, 9'223'286'400'000'000'000},
        {9.3e9, Most},
        {-9.3e9, Least},
        {1e300, Most},
        {std::numeric_limits<double>::infinity(), Most},
        {std::nan(""), 0},
    };
    for (const auto& c : conversions)
        EXPECT_EQ(SaturatedNanoseconds(c.Seconds), c.Nanoseconds) << c.Seconds;
    // Most - 5 plus 5 reaches the end exactly and plus 6 passes it by one; both give Most. Most
    // plus Least have opposite signs, cannot overflow, and give -1.
    const struct {
        int64_t A;
        int64_t B;
        int64_t Sum;
    } sums[] = {{1, 2, 3},    {Most - 5, 5, Most}, {Most - 5, 6, Most},    {Most, Most, Most},
                {-3, -4, -7}, {Least, -1, Least},  {Least + 1, -1, Least}, {Most, Least, -1}};
    for (const auto& c : sums)
        EXPECT_EQ(SaturatedAdd(c.A, c.B), c.Sum) << c.A << " + " << c.B;
}

} // namespace
