/*
 * Reads durations as seconds and does nanosecond arithmetic that stops at the ends of the 64-bit
 * range. Parsing splits off a unit letter, checks the shape of the number, converts it and then
 * tests the scaled value against both ends of the allowed span.
 */
#include "common/Duration.h"

#include "common/Conversion.h"
#include "common/Exceptions.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

namespace vornex {
namespace {

[[noreturn]] void NotADuration(std::string_view text)
{
    throw EConvertError("'" + std::string(text)
                        + "' is not a valid duration (use a number of seconds above zero, or such a number "
                          "followed by s, m, h or d, such as 90s, 30m or 12h)");
}

double SecondsPerUnit(char unit)
{
    switch (unit) {
    case 's': return 1.0;
    case 'm': return 60.0;
    case 'h': return 3600.0;
    case 'd': return 86400.0;
    // Zero marks a character that is no unit; ParseDuration then leaves it in the number, where a
    // letter is refused.
    default: return 0.0;
    }
}

// Digits with at most one decimal point among them; no sign, exponent or special value.
bool IsPlainNumber(std::string_view number)
{
    // Needed because "" and "." would pass the test below.
    if (number.find_first_of("0123456789") == std::string_view::npos)
        return false;
    return number.find_first_not_of("0123456789.") == std::string_view::npos && number.find('.') == number.rfind('.');
}

} // namespace

double ParseDuration(std::string_view text)
{
    const std::string trimmed = Trim(text);
    std::string_view number = trimmed;
    double unit = 1.0;
    // "1.5h" gives a unit of 3600 and leaves "1.5", so the result is 5400 seconds.
    if (!number.empty() && SecondsPerUnit(number.back()) != 0.0) {
        unit = SecondsPerUnit(number.back());
        number.remove_suffix(1);
    }
    if (!IsPlainNumber(number))
        NotADuration(text);
    double value = 0.0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value);
    if (error != std::errc() || stop != end)
        NotADuration(text);
    const double seconds = value * unit;
    if (!(seconds > 0.0))
        NotADuration(text);
    // About 9223372036.85 seconds, or 106751.99 days: "106751d" passes and "106752d" does not.
    const double longest = std::chrono::duration<double>(std::chrono::nanoseconds::max()).count();
    if (seconds > longest)
        throw EConvertError("'" + std::string(text) + "' is too long a duration (the longest is 106751d)");
    return seconds;
}

int64_t SaturatedNanoseconds(double seconds)
{
    // 2^63 is the first double past the largest count.
    constexpr double Past = 9223372036854775808.0;
    const double nanoseconds = seconds * 1e9;
    // Tested first, since NaN compares false with both bounds and would reach the cast.
    if (std::isnan(nanoseconds))
        return 0;
    // Both ends are handled before the cast, because converting a double outside the range of
    // int64_t is undefined.
    if (nanoseconds >= Past)
        return std::numeric_limits<int64_t>::max();
    if (nanoseconds <= -Past)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(nanoseconds);
}

int64_t SaturatedAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum overflows only when both numbers have the same sign, so the sign of one tells which
    // end was passed.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t SaturatedMultiply(int64_t a, int64_t b)
{
    int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product))
        return product;
    // Equal signs overflow upwards and different signs downwards; a zero factor never gets here.
    return (a < 0) == (b < 0) ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

} // namespace vornex
