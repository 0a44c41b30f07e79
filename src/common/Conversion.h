#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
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

// The whole of `text` as a decimal integer of type T: no sign for an unsigned T, no blank, nothing
// after the digits; nothing when it is not that or the value does not fit.
template <class T>
std::optional<T> WholeNumber(std::string_view text)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Removes leading and trailing blanks and control characters.
std::string Trim(std::string_view text);

} // namespace vornex
