#pragma once

#include <cstdint>
#include <string_view>

namespace vornex {

// Seconds in a duration such as "90s", "30m", "12h", "2d" or "1.5h"; a bare number is seconds,
// and blanks around it are allowed. Raises EConvertError naming the text for anything else,
// for zero and for more than 106751d, the longest span a 64-bit count of nanoseconds holds.
double ParseDuration(std::string_view text);

// Time arithmetic that stops at the ends of a 64-bit count of nanoseconds instead of wrapping, so
// that a deadline too far away stays far away: seconds to nanoseconds (NaN gives 0), and a sum.
int64_t SaturatedNanoseconds(double seconds);
int64_t SaturatedAdd(int64_t a, int64_t b);
int64_t SaturatedMultiply(int64_t a, int64_t b);

} // namespace vornex
