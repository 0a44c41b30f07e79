/*
 * Checks the exact text that FormatFloatNumber, FormatN and FormatGrouped write for a number. Each
 * function has a case struct, a parameterized test that compares one result with the expected
 * string, and one or more tables of cases grouped by rule. Those tables pass their separators
 * explicitly, so they do not depend on the process-wide defaults. Only the fixture at the end
 * changes the defaults, and it restores them after its test. Malformed patterns have their own
 * test, which looks at the exception message.
 */
#include "common/NumberFormat.h"
#include "common/Exceptions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>

using namespace vornex;

namespace {

const TFormatSettings kEnglish{.DecimalSeparator = ".", .ThousandSeparator = ","};
// The English separators swapped, so a formatter with a fixed point or comma in it fails these
// cases.
const TFormatSettings kGerman{.DecimalSeparator = ",", .ThousandSeparator = "."};
// U+202F narrow no-break space (three bytes) and U+00A0 no-break space (two bytes).
const TFormatSettings kFrench{.DecimalSeparator = ",", .ThousandSeparator = "\xe2\x80\xaf"};
const TFormatSettings kNoBreak{.DecimalSeparator = ",", .ThousandSeparator = "\xc2\xa0"};
// U+066B Arabic decimal separator.
const TFormatSettings kArabic{.DecimalSeparator = "\xd9\xab", .ThousandSeparator = ","};
// Cases with these settings expect the integer digits in one run, as in 1234567.89.
const TFormatSettings kUngrouped{.DecimalSeparator = ".", .ThousandSeparator = ""};

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
constexpr long double kInf = std::numeric_limits<long double>::infinity();

// Precision is the number of significant digits kept, called P in the comments below, and Digits
// the number of decimals written, called D. Value is a long double because some cases depend on
// digits a double cannot hold.
struct TNumberCase {
    long double Value;
    int Precision;
    int Digits;
    TFormatSettings Settings;
    std::string Expected;
};

// GoogleTest prints a failing case through this operator. The value is narrowed to double and
// shown with the stream's default of six digits, so 2.675L and 2.675 look the same; the expected
// text tells them apart.
std::ostream& operator<<(std::ostream& os, const TNumberCase& c)
{
    return os << "value " << static_cast<double>(c.Value) << " P " << c.Precision << " D " << c.Digits << " -> \""
              << c.Expected << "\"";
}

class FormatFloatNumberTest : public testing::TestWithParam<TNumberCase> {};

TEST_P(FormatFloatNumberTest, Writes)
{
    const TNumberCase& c = GetParam();
    EXPECT_EQ(FormatFloatNumber(c.Value, c.Precision, c.Digits, c.Settings), c.Expected);
}

// With D above 0 the decimals are always filled up with zeros: 12 with D 5 gives 12.00000. A value
// too small for its decimals is written as zeros, as 1e-20 with D 18. 999999.4 with P 6 rounds to
// 999999, whose six integer digits still fit P, so it stays in fixed notation.
INSTANTIATE_TEST_SUITE_P(FixedPoint, FormatFloatNumberTest,
                         testing::Values(TNumberCase{0, 15, 2, kEnglish, "0.00"}, TNumberCase{0, 15, 0, kEnglish, "0"},
                                         TNumberCase{0.5, 10, 3, kEnglish, "0.500"},
                                         TNumberCase{12, 10, 5, kEnglish, "12.00000"},
                                         TNumberCase{999, 10, 0, kEnglish, "999"},
                                         TNumberCase{1000, 10, 0, kEnglish, "1,000"},
                                         TNumberCase{1234567.891, 15, 2, kEnglish, "1,234,567.89"},
                                         TNumberCase{-1234.5, 10, 3, kEnglish, "-1,234.500"},
                                         TNumberCase{0.00123, 10, 5, kEnglish, "0.00123"},
                                         TNumberCase{1e-20L, 18, 18, kEnglish, "0.000000000000000000"},
                                         TNumberCase{123456789012345678.0L, 18, 0, kEnglish, "123,456,789,012,345,678"},
                                         TNumberCase{999999.4, 6, 0, kEnglish, "999,999"}));

INSTANTIATE_TEST_SUITE_P(Rounding, FormatFloatNumberTest,
                         testing::Values(
                             // Significant digits first: what is left past P digits is gone.
                             TNumberCase{12.3456789, 6, 6, kEnglish, "12.345700"},
                             TNumberCase{1.23456789, 10, 3, kEnglish, "1.235"},
                             // An exact binary tie at P digits goes to even, as correct rounding does.
                             TNumberCase{0.125, 2, 3, kEnglish, "0.120"},
                             // Decimals round halves away from zero, not to even.
                             TNumberCase{0.125, 18, 2, kEnglish, "0.13"}, TNumberCase{1.5, 10, 0, kEnglish, "2"},
                             TNumberCase{2.5, 10, 0, kEnglish, "3"}, TNumberCase{-2.5, 10, 0, kEnglish, "-3"},
                             TNumberCase{-0.005, 10, 2, kEnglish, "-0.01"},
                             // Double rounding: 0.4449 -> 0.445 (P 3) -> 0.45, where one rounding gives 0.44.
                             TNumberCase{0.4449, 3, 2, kEnglish, "0.45"}, TNumberCase{0.4449, 4, 2, kEnglish, "0.44"},
                             // 2.675L lies 4e-20 below 2.675, the double 2.675 1.8e-16 below it.
                             TNumberCase{2.675L, 18, 2, kEnglish, "2.68"}, TNumberCase{2.675, 18, 2, kEnglish, "2.67"},
                             // A carry may add an integer digit and a separator.
                             TNumberCase{999.996, 10, 2, kEnglish, "1,000.00"},
                             TNumberCase{0.9999, 10, 2, kEnglish, "1.00"},
                             TNumberCase{-99999.5, 10, 0, kEnglish, "-100,000"},
                             // A negative value whose written digits are all zero has no sign.
                             TNumberCase{-0.001, 10, 2, kEnglish, "0.00"}, TNumberCase{-0.0, 10, 2, kEnglish, "0.00"},
                             TNumberCase{-0.4, 10, 0, kEnglish, "0"}));

INSTANTIATE_TEST_SUITE_P(Scientific, FormatFloatNumberTest,
                         testing::Values(TNumberCase{1234567.8, 6, 2, kEnglish, "1.23457E6"},
                                         TNumberCase{-1234567.8, 6, 2, kEnglish, "-1.23457E6"},
                                         TNumberCase{1000000, 6, 2, kEnglish, "1E6"},
                                         TNumberCase{1200000, 6, 2, kEnglish, "1.2E6"},
                                         // Rounding to P digits may itself push the integer part past P digits.
                                         TNumberCase{999999.7, 6, 0, kEnglish, "1E6"},
                                         TNumberCase{12.5, 1, 0, kEnglish, "1E1"},
                                         TNumberCase{0x1p100L, 18, 2, kEnglish, "1.2676506002282294E30"},
                                         TNumberCase{LDBL_MAX, 18, 2, kEnglish, "1.18973149535723177E4932"},
                                         TNumberCase{1234567.8, 6, 2, kGerman, "1,23457E6"},
                                         TNumberCase{1234567.8, 6, 2, kArabic,
                                                     "1\xd9\xab"
                                                     "23457E6"}));

// NaN loses its sign while infinity keeps it, and neither is affected by P, D or the separators.
INSTANTIATE_TEST_SUITE_P(NotFinite, FormatFloatNumberTest,
                         testing::Values(TNumberCase{kNaN, 15, 2, kEnglish, "NAN"},
                                         TNumberCase{-kNaN, 15, 2, kEnglish, "NAN"},
                                         TNumberCase{kInf, 15, 2, kEnglish, "INF"},
                                         TNumberCase{-kInf, 15, 2, kGerman, "-INF"}));

// Separators may be several bytes long and are inserted whole. The expected strings are split
// after a hex escape because an escape takes in every hex digit that follows, so a 2 right after
// \xaf would become part of it.
INSTANTIATE_TEST_SUITE_P(Separators, FormatFloatNumberTest,
                         testing::Values(TNumberCase{1234567.891, 15, 2, kGerman, "1.234.567,89"},
                                         TNumberCase{-0.5, 10, 1, kGerman, "-0,5"},
                                         TNumberCase{1234567.891, 15, 2, kFrench,
                                                     "1\xe2\x80\xaf"
                                                     "234\xe2\x80\xaf"
                                                     "567,89"},
                                         TNumberCase{1234.5, 10, 1, kNoBreak,
                                                     "1\xc2\xa0"
                                                     "234,5"},
                                         TNumberCase{1234.5, 10, 1, kArabic,
                                                     "1,234\xd9\xab"
                                                     "5"},
                                         TNumberCase{1234567.891, 15, 2, kUngrouped, "1234567.89"},
                                         TNumberCase{123, 10, 0, kGerman, "123"}));

// Out-of-range P and D are held to 1..18 and 0..18.
INSTANTIATE_TEST_SUITE_P(Limits, FormatFloatNumberTest,
                         testing::Values(TNumberCase{1.0L / 3, 30, 2, kEnglish, "0.33"},
                                         TNumberCase{1.0L / 3, 18, 30, kEnglish, "0.333333333333333333"},
                                         TNumberCase{34, 0, 0, kEnglish, "3E1"},
                                         TNumberCase{1.25, 10, -3, kEnglish, "1"}));

// The expected text is the whole result, with the characters around the directive as well as the
// number.
struct TPatternCase {
    std::string Pattern;
    long double Value;
    TFormatSettings Settings;
    std::string Expected;
};

std::ostream& operator<<(std::ostream& os, const TPatternCase& c)
{
    return os << '"' << c.Pattern << "\" of " << static_cast<double>(c.Value) << " -> \"" << c.Expected << '"';
}

class FormatNTest : public testing::TestWithParam<TPatternCase> {};

TEST_P(FormatNTest, Writes)
{
    const TPatternCase& c = GetParam();
    EXPECT_EQ(FormatN(c.Pattern, c.Value, c.Settings), c.Expected);
}

// The width is a minimum, filled with spaces on the left. 0 under %6n is 0.00, four characters,
// and gets two spaces; 1,234.00 has eight and is written in full, not cut. Without a precision
// there are two decimals, and .0 writes neither decimals nor a decimal separator.
INSTANTIATE_TEST_SUITE_P(
    Examples, FormatNTest,
    testing::Values(TPatternCase{"%6n", 0, kEnglish, "  0.00"}, TPatternCase{"%6n", 1234, kEnglish, "1,234.00"},
                    TPatternCase{"%11n", 1.23456, kEnglish, "       1.23"},
                    TPatternCase{"%11n", 0.004, kEnglish, "       0.00"},
                    TPatternCase{"Score: %6.0n", 1000, kEnglish, "Score:  1,000"},
                    TPatternCase{"Score: %6.0n", 5, kEnglish, "Score:      5"},
                    TPatternCase{"Fibonacci( %3.0n ) (in seconds) versus Iterations", 45, kEnglish,
                                 "Fibonacci(  45 ) (in seconds) versus Iterations"},
                    TPatternCase{"%4.0n", 500, kEnglish, " 500"}, TPatternCase{"%4.0n", 100000, kEnglish, "100,000"},
                    TPatternCase{"Whetstone x %4.0n runs", 50000, kEnglish, "Whetstone x 50,000 runs"}));

// Width and precision are both optional, and a width of 0 is accepted. A doubled percent sign
// writes one and does not count as a directive, so %%%n%% reads as a percent sign, the number and
// another percent sign. NAN and INF are padded like numbers. 1e20 has 21 integer digits, more than
// the 18 of P, and so turns to 1E20.
INSTANTIATE_TEST_SUITE_P(
    Directives, FormatNTest,
    testing::Values(TPatternCase{"%n", 1.5, kEnglish, "1.50"}, TPatternCase{"%.3n", 1.23456, kEnglish, "1.235"},
                    TPatternCase{"%0.1n", 1.25, kEnglish, "1.3"}, TPatternCase{"[%5.0n]", 7, kEnglish, "[    7]"},
                    TPatternCase{"%8.1n", -3.25, kEnglish, "    -3.3"}, TPatternCase{"%3n", -12.5, kEnglish, "-12.50"},
                    TPatternCase{"%3.0n%%", 50, kEnglish, " 50%"}, TPatternCase{"%%%n%%", 1, kEnglish, "%1.00%"},
                    TPatternCase{"%6n", kNaN, kEnglish, "   NAN"}, TPatternCase{"%6n", -kInf, kEnglish, "  -INF"},
                    // P is 18 here: 2.675L rounds to 2.67500000000000000 and then up.
                    TPatternCase{"%n", 2.675L, kEnglish, "2.68"}, TPatternCase{"%n", 1e20, kEnglish, "1E20"}));

// The width counts characters, so multi-byte separators take one place each.
INSTANTIATE_TEST_SUITE_P(Separators, FormatNTest,
                         testing::Values(TPatternCase{"%6n", 1234, kGerman, "1.234,00"},
                                         TPatternCase{"%10n", 1234, kGerman, "  1.234,00"},
                                         TPatternCase{"%14n", 1234567, kFrench,
                                                      "  1\xe2\x80\xaf"
                                                      "234\xe2\x80\xaf"
                                                      "567,00"},
                                         TPatternCase{"%9n", 1234, kNoBreak,
                                                      " 1\xc2\xa0"
                                                      "234,00"},
                                         TPatternCase{"%6n", 1.5, kArabic,
                                                      "  1\xd9\xab"
                                                      "50"},
                                         TPatternCase{"%8.0n", 1234567, kUngrouped, " 1234567"}));

class FormatNMalformed : public testing::TestWithParam<std::string> {};

TEST_P(FormatNMalformed, RaisesNamingThePattern)
{
    const std::string& pattern = GetParam();
    // The exception is caught by hand, not with EXPECT_THROW, because its message is checked too.
    // An exception of another type is not caught here and fails the test.
    try {
        FormatN(pattern, 1, kEnglish);
        FAIL() << "no exception for \"" << pattern << '"';
    } catch (const EConvertError& e) {
        // The message has to quote the pattern exactly as it was passed, so that a bad one can be
        // found from the error alone.
        EXPECT_NE(e.Message().find("\"" + pattern + "\""), std::string::npos) << e.Message();
    }
}

// A pattern needs exactly one directive, as there is one value to write: 100%% has none and "%6n
// and %6n" has two. Flags, a capital N, a dot without digits and a second precision are refused.
// So are numbers that are too large, such as a width of 1000 or a precision of eleven digits,
// which does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Patterns, FormatNMalformed,
                         testing::Values("", "no directive", "100%%", "%", "50%", "%6", "%6x", "%d", "%6.n", "%.n",
                                         "%-6n", "%6.2.1n", "%6N", "% 6n", "%6n and %6n", "%6n\t   %11n", "%1000n",
                                         "%.99999999999n"));

// MaxDecimals is an upper limit: trailing zeros are dropped, so 1234.5 with 3 gives 1,234.5 and
// not 1,234.500.
struct TGroupedCase {
    long double Value;
    int MaxDecimals;
    TFormatSettings Settings;
    std::string Expected;
};

std::ostream& operator<<(std::ostream& os, const TGroupedCase& c)
{
    return os << static_cast<double>(c.Value) << " with " << c.MaxDecimals << " -> \"" << c.Expected << '"';
}

class FormatGroupedTest : public testing::TestWithParam<TGroupedCase> {};

TEST_P(FormatGroupedTest, Writes)
{
    const TGroupedCase& c = GetParam();
    EXPECT_EQ(FormatGrouped(c.Value, c.MaxDecimals, c.Settings), c.Expected);
}

// Halves round away from zero, so 2.5 without decimals gives 3. 1.0005 gives 1 because the nearest
// double lies just below it: three decimals make 1.000, and the zeros and the point are then
// dropped. In the same way 0.1 + 0.2 loses its binary error and gives 0.3. -0.0004 rounds to zero
// and is written without a sign. 1e25 has too many integer digits for fixed notation and becomes
// 1E25.
INSTANTIATE_TEST_SUITE_P(
    Picture, FormatGroupedTest,
    testing::Values(TGroupedCase{1234.5, 3, kEnglish, "1,234.5"}, TGroupedCase{0.00049, 3, kEnglish, "0"},
                    TGroupedCase{0.0005, 3, kEnglish, "0.001"}, TGroupedCase{12, 3, kEnglish, "12"},
                    TGroupedCase{-0.25, 3, kEnglish, "-0.25"}, TGroupedCase{0, 3, kEnglish, "0"},
                    TGroupedCase{-0.0, 3, kEnglish, "0"}, TGroupedCase{-0.0004, 3, kEnglish, "0"},
                    TGroupedCase{0.1 + 0.2, 3, kEnglish, "0.3"}, TGroupedCase{1.0005, 3, kEnglish, "1"},
                    TGroupedCase{0.9996, 3, kEnglish, "1"}, TGroupedCase{1234567, 3, kEnglish, "1,234,567"},
                    TGroupedCase{-1234567.125, 3, kEnglish, "-1,234,567.125"}, TGroupedCase{2.5, 0, kEnglish, "3"},
                    TGroupedCase{0.123456, 5, kEnglish, "0.12346"}, TGroupedCase{1e25L, 3, kEnglish, "1E25"},
                    TGroupedCase{kNaN, 3, kEnglish, "NAN"}, TGroupedCase{kInf, 3, kEnglish, "INF"},
                    TGroupedCase{-kInf, 3, kEnglish, "-INF"}, TGroupedCase{1234.5, 3, kGerman, "1.234,5"},
                    TGroupedCase{-1234567.75, 3, kFrench,
                                 "-1\xe2\x80\xaf"
                                 "234\xe2\x80\xaf"
                                 "567,75"},
                    TGroupedCase{1234.5, 3, kUngrouped, "1234.5"}));

// DefaultFormatSettings gives access to one object shared by the whole process, so a change left
// behind would reach every later call that passes no settings.
class DefaultFormatSettingsTest : public testing::Test {
protected:
    // Runs even when an assertion in the test body has failed, so the defaults are restored in
    // that case too.
    void TearDown() override { DefaultFormatSettings() = FSaved; }

private:
    // A copy, made while the fixture is constructed and so before the test body can change the
    // defaults. A reference would follow the change and restore nothing.
    TFormatSettings FSaved = DefaultFormatSettings();
};

TEST_F(DefaultFormatSettingsTest, StartsEnglishAndIsUsedWhenNoSettingsArePassed)
{
    // Holds only if nothing earlier in the process has changed the defaults, which is why other
    // tests that change them must restore them as well.
    EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, ".");
    EXPECT_EQ(DefaultFormatSettings().ThousandSeparator, ",");
    EXPECT_EQ(FormatN("%9n", 1234.5), " 1,234.50");

    // The assignment goes through the returned reference and applies from the next call on. All
    // three functions are checked, since each has its own way of taking default settings. With
    // width 9 the eight characters of 1.234,50 get one space.
    DefaultFormatSettings() = kGerman;
    EXPECT_EQ(FormatN("%9n", 1234.5), " 1.234,50");
    EXPECT_EQ(FormatFloatNumber(1234.5, 10, 1), "1.234,5");
    EXPECT_EQ(FormatGrouped(1234.5, 3), "1.234,5");
}

} // namespace
