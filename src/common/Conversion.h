#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex {

// Text to signed 32-bit integer: leading blanks, an optional sign, then decimal digits
// or hexadecimal digits after "$" or "0x". Anything else, trailing blanks included,
// raises EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// Whether `text` has the form StrToInt reads, whatever its value: StrToInt refuses such a text
// only when the value does not fit.
bool IsIntegerText(std::string_view text);

// Removes leading and trailing blanks and control characters.
std::string Trim(std::string_view text);

} // namespace vornex
