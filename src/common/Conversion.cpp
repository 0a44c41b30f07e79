/*
 * Turns text into 32-bit integers and trims blanks. The integer check and the conversion share the
 * same handling of blanks, sign and digits, so that they agree on which forms are numbers; only
 * the conversion looks at the size of the value.
 */
#include "common/Conversion.h"

#include "common/Exceptions.h"

#include <algorithm>
#include <optional>

namespace vornex {

namespace {

[[noreturn]] void NotAnInteger(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The magnitude of a non-empty run of digits in `base`, or nothing when a character is
// not such a digit or the magnitude passes `limit`.
std::optional<uint64_t> ParseMagnitude(std::string_view digits, int base, uint64_t limit)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t magnitude = 0;
    for (char c : digits) {
        const int digit = HexDigit(c);
        // Letters come back as 10 to 15, so the comparison with the base is what refuses "a" in a
        // decimal number.
        if (digit < 0 || digit >= base)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        // Tested after each digit, so the magnitude never exceeds the 32-bit limits used here
        // before the next multiplication, and the 64-bit product cannot overflow however long the
        // text is.
        if (magnitude > limit)
            return std::nullopt;
    }
    return magnitude;
}

bool IsHexPrefix(std::string_view rest)
{
    return rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
}

// Leading blanks and the sign taken off: what remains is the number's digits and prefix.
std::string_view Unsigned(std::string_view text, bool& negative)
{
    std::string_view rest = text;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    negative = !rest.empty() && rest.front() == '-';
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+'))
        rest.remove_prefix(1);
    return rest;
}

} // namespace

bool IsIntegerText(std::string_view text)
{
    bool negative = false;
    std::string_view rest = Unsigned(text, negative);
    int base = 10;
    // The prefixes must stay the same as those in StrToInt. "$" alone leaves no digits and is
    // refused.
    if (!rest.empty() && rest.front() == '$') {
        rest.remove_prefix(1);
        base = 16;
    } else if (IsHexPrefix(rest)) {
        rest.remove_prefix(2);
        base = 16;
    }
    const auto isDigit = [base](char c) { return HexDigit(c) >= 0 && HexDigit(c) < base; };
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), isDigit);
}

int32_t StrToInt(std::string_view text)
{
    bool negative = false;
    std::string_view rest = Unsigned(text, negative);

    if (!rest.empty() && rest.front() == '$') {
        rest.remove_prefix(1);
    } else if (IsHexPrefix(rest)) {
        rest.remove_prefix(2);
    } else {
        // The negative side reaches one further: "-2147483648" is read, "2147483648" is not.
        const uint64_t limit = negative ? 2147483648u : 2147483647u;
        const auto magnitude = ParseMagnitude(rest, 10, limit);
        if (!magnitude)
            NotAnInteger(text);
        // Widened before the sign is applied, because 2147483648 has no positive 32-bit form to
        // negate.
        const auto value = static_cast<int64_t>(*magnitude);
        return static_cast<int32_t>(negative ? -value : value);
    }
    const auto bits = ParseMagnitude(rest, 16, UINT32_MAX);
    if (!bits)
        NotAnInteger(text);
    // Hexadecimal is a bit pattern: "$FFFFFFFF" is -1, and the sign then wraps like the CPU's.
    const uint32_t pattern = static_cast<uint32_t>(*bits);
    // Unsigned subtraction wraps by definition, where negating the lowest signed value would
    // overflow. "-$1" gives the pattern FFFFFFFF, which is -1, and "-$FFFFFFFF" gives 1.
    return static_cast<int32_t>(negative ? 0u - pattern : pattern);
}

std::string Trim(std::string_view text)
{
    // Without the cast, bytes from 128 up would be negative where char is signed, and UTF-8 text
    // would lose its ends as blanks.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace vornex
