#include "common/Duration.h"
#include "common/Exceptions.h"

#include <gtest/gtest.h>

#include <string>

using namespace vornex;

namespace {

TEST(ParseDuration, AcceptsNumbersWithAndWithoutUnits)
{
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
    EXPECT_EQ(MessageFor(std::string(400, '9') + "s"), "'" + std::string(400, '9') + "s'" + forms);
}

TEST(ParseDuration, RefusesMoreThanNanosecondsCanCount)
{
    for (const std::string text : {"106752d", "2562048h", "9223372037"})
        EXPECT_EQ(MessageFor(text), "'" + text + "' is too long a duration (the longest is 106751d)");
}

} // namespace
