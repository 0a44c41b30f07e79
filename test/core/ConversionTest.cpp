/*
 * Pins down how text becomes a 32-bit integer and how text is trimmed. One table lists accepted
 * integer texts with their values, and two more list texts that must raise, either for their form
 * or for their size. Decimal and hexadecimal numbers follow different range rules, so each
 * notation has its own limits in the tables. Trimming is tested apart, because it removes more
 * kinds of characters than the conversion skips.
 */
#include "common/Conversion.h"
#include "common/Exceptions.h"

#include <gtest/gtest.h>

#include <string>

using namespace vornex;

namespace {

struct TIntCase {
    std::string Text;
    int32_t Expected;
};

class StrToIntValid : public testing::TestWithParam<TIntCase> {};

TEST_P(StrToIntValid, Converts)
{
    EXPECT_EQ(StrToInt(GetParam().Text), GetParam().Expected);
}

// Leading spaces and tabs are skipped and any number of leading zeros is accepted. The lowest
// value is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
INSTANTIATE_TEST_SUITE_P(Decimal, StrToIntValid,
                         testing::Values(TIntCase{"0", 0}, TIntCase{"-0", 0}, TIntCase{"42", 42}, TIntCase{"  42", 42},
                                         TIntCase{"\t \t-17", -17}, TIntCase{"+5", 5}, TIntCase{"000000000007", 7},
                                         TIntCase{"2147483647", 2147483647}, TIntCase{"-2147483648", -2147483647 - 1},
                                         TIntCase{"-000002147483648", -2147483647 - 1}));

// Hexadecimal digits give a 32-bit pattern that is read as signed, so $FFFFFFFF is -1. A minus
// sign then negates that value: -$FFFFFFFF is 1, and -0x80000000 wraps back to the lowest value.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, StrToIntValid,
                         testing::Values(TIntCase{"$FF", 255}, TIntCase{"$ff", 255}, TIntCase{"0x1A", 26},
                                         TIntCase{"0X1a", 26}, TIntCase{" +0x10", 16}, TIntCase{"-$10", -16},
                                         TIntCase{"$0000000000FF", 255}, TIntCase{"$7FFFFFFF", 2147483647},
                                         TIntCase{"$FFFFFFFF", -1}, TIntCase{"$80000000", -2147483647 - 1},
                                         TIntCase{"-$FFFFFFFF", 1}, TIntCase{"-0x80000000", -2147483647 - 1}));

class StrToIntInvalid : public testing::TestWithParam<std::string> {};

TEST_P(StrToIntInvalid, RaisesWithTheTextAsGiven)
{
    const std::string& text = GetParam();
    try {
        StrToInt(text);
        FAIL() << "no exception for '" << text << "'";
    } catch (const EConvertError& e) {
        // The message quotes the whole input, with its blanks and even an embedded NUL.
        EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
    }
}

// Blanks are allowed only in front, and a newline is not one of them. Digits must be ASCII, and
// the explicit length of 2 keeps the NUL in the last text.
INSTANTIATE_TEST_SUITE_P(Malformed, StrToIntInvalid,
                         testing::Values("", " ", "\t", "+", "-", "$", "0x", "-$", "12 ", " 12\t", "1 2", "abc", "12a",
                                         "--1", "+-1", "$-1", "-+1", "1.5", "1e3", "1,000", "\n5", "x10", "0x1G",
                                         "$ FF", "0x-1", "٣", std::string("1\0", 2)));

// Decimal texts must fit the signed range, while hexadecimal ones may use 32 bits but not 33.
// Dropping the high bits would turn +4294967296 into 0 and 0x1FFFFFFFF into -1.
INSTANTIATE_TEST_SUITE_P(OutOfRange, StrToIntInvalid,
                         testing::Values("2147483648", "-2147483649", "+4294967296", "99999999999999999999999999",
                                         "$100000000", "0x1FFFFFFFF", "-$100000000", "$FFFFFFFFFFFFFFFFFFFF"));

TEST(Trim, RemovesBlanksAndControlCharactersOnlyAtTheEnds)
{
    // Everything up to the space character, NUL included, goes from the ends, while 0x7f stays.
    // Bytes must be compared as unsigned: as a signed char, 0xc3 is negative and would be cut off.
    const struct {
        std::string Text;
        std::string Expected;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"abc", "abc"},
        {"  a b  ", "a b"},
        {"\t\r\n x \x01\x1f", "x"},
        {std::string("\0 7 \0", 5), "7"},
        {"\x7f", "\x7f"},
        // Bytes of UTF-8 sequences are above 127, not control characters.
        {" \xc3\xa9 ", "\xc3\xa9"},
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trim(c.Text), c.Expected) << "text: '" << c.Text << "'";
}

} // namespace
