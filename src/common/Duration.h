#pragma once

#include <string_view>

namespace vornex {

// Seconds in a duration such as "90s", "30m", "12h", "2d" or "1.5h"; a bare number is seconds,
// and blanks around it are allowed. Raises EConvertError naming the text for anything else,
// for zero and for more than 106751d, the longest span a 64-bit count of nanoseconds holds.
double ParseDuration(std::string_view text);

} // namespace vornex
