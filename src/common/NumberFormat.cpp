/*
 * Turns long double values into text with the user's separators. FormatFloatNumber and
 * FormatGrouped take the same path: non-finite values leave early, RoundSignificant makes a digit
 * string, NeedsScientific picks between Scientific and ToFixed, and Compose adds the sign,
 * grouping and decimal separator. FormatN parses its pattern and leaves the number itself to
 * FormatFloatNumber. The helpers count on that order, since RoundSignificant expects a finite
 * value and a precision of at least 1.
 */
#include "common/NumberFormat.h"

#include "common/Exceptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace vornex {

namespace {

constexpr int kMaxPrecision = 18;
constexpr int kMaxDigits = 18;
// Widths and decimals in a pattern are small; a larger number is a typo, not a request.
constexpr int kMaxPatternNumber = 999;

// A value rounded to a number of significant digits: Digits[0].Digits[1..] x 10^Exponent.
struct TDecimal {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
};

// to_chars rounds from the exact binary value, which is the rounding wanted here, and,
// unlike printf, ignores the C locale that the window's toolkit may switch.
TDecimal RoundSignificant(long double value, int precision)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, precision - 1).ptr;
    TDecimal result;
    const char* p = text;
    if (*p == '-') {
        result.Negative = true;
        ++p;
    }
    // Copies the mantissa without its point. The loop ends on the 'e', which the text of an
    // infinity does not have, hence the need for a finite value.
    for (; *p != 'e'; ++p)
        if (*p != '.')
            result.Digits += *p;
    // from_chars accepts a minus sign but no plus, so "e+05" is read from the '0' and "e-05" from
    // the '-'.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, result.Exponent);
    return result;
}

bool NeedsScientific(const TDecimal& d, int precision)
{
    // Exponent + 1 is the number of integer digits: 12345 at precision 3 has exponent 4, and 5 > 3
    // makes it scientific.
    return d.Exponent + 1 > precision;
}

std::string Scientific(const TDecimal& d, const TFormatSettings& settings)
{
    // Zero has exponent 0 and never comes here, so a digit is left after the trim. 120000 at
    // precision 4 gives "1.2E5".
    const std::string mantissa = d.Digits.substr(0, d.Digits.find_last_not_of('0') + 1);
    std::string text = d.Negative ? "-" : "";
    text += mantissa[0];
    if (mantissa.size() > 1)
        text += settings.DecimalSeparator + mantissa.substr(1);
    return text + "E" + std::to_string(d.Exponent);
}

// Carries from the right. When all digits are nines, "99" becomes "100" and the integer part grows
// by one digit, which the caller needs to split the string in the right place.
void AddOneUlp(std::string& digits, size_t& integerLength)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
    ++integerLength;
}

// The integer and the decimal digits of `d` rounded to `decimals` decimals, halves away
// from zero; the decimals are padded with zeros to exactly that many.
std::pair<std::string, std::string> ToFixed(const TDecimal& d, int decimals)
{
    std::string digits = d.Digits;
    // A negative exponent becomes leading zeros: "567" with exponent -2 turns into "00567", which
    // is 0.0567 with one integer digit.
    size_t integerLength = 1;
    if (d.Exponent >= 0)
        integerLength = static_cast<size_t>(d.Exponent) + 1;
    else
        digits.insert(0, static_cast<size_t>(-d.Exponent), '0');

    // 9.99 to one decimal keeps 2 digits of "999"; the dropped 9 rounds "99" up to "100" with two
    // integer digits, hence "10" and "0". The final length is computed anew because the carry may
    // have moved the point.
    const size_t kept = integerLength + static_cast<size_t>(decimals);
    if (digits.size() > kept) {
        const bool roundUp = digits[kept] >= '5';
        digits.resize(kept);
        if (roundUp)
            AddOneUlp(digits, integerLength);
    }
    digits.resize(integerLength + static_cast<size_t>(decimals), '0');
    return {digits.substr(0, integerLength), digits.substr(integerLength)};
}

// Except at the start, a separator goes before a digit when the digits from it to the end number a
// multiple of three: in "1234567", before the 2 and the 5.
std::string Grouped(const std::string& integerDigits, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < integerDigits.size(); ++i) {
        if (i > 0 && (integerDigits.size() - i) % 3 == 0)
            text += separator;
        text += integerDigits[i];
    }
    return text;
}

std::string Compose(bool negative, const std::string& integerDigits, const std::string& decimalDigits,
                    const TFormatSettings& settings)
{
    // A negative value that rounds to zero loses its sign: -0.001 with 2 decimals is "0.00".
    const auto isZero = [](const std::string& s) { return s.find_first_not_of('0') == std::string::npos; };
    std::string text = negative && !(isZero(integerDigits) && isZero(decimalDigits)) ? "-" : "";
    text += Grouped(integerDigits, settings.ThousandSeparator);
    if (!decimalDigits.empty())
        text += settings.DecimalSeparator + decimalDigits;
    return text;
}

const char* NonFinite(long double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    return nullptr;
}

// Skips UTF-8 continuation bytes (10xxxxxx). A no-break space used as a separator is two bytes but
// one character, and padding by bytes would come out short.
size_t CharacterCount(const std::string& utf8)
{
    return static_cast<size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

[[noreturn]] void BadPattern(std::string_view pattern, const std::string& reason)
{
    throw EConvertError("Invalid format \"" + std::string(pattern) + "\": " + reason);
}

// Reads an optional unsigned number at `pos`; -1 when there is none.
int ReadNumber(std::string_view pattern, size_t& pos)
{
    int number = -1;
    for (; pos < pattern.size() && pattern[pos] >= '0' && pattern[pos] <= '9'; ++pos) {
        // The first digit turns the -1 into 0. Testing the limit at each digit keeps the number at
        // 9999 or less, so a long run of digits cannot overflow.
        number = std::max(number, 0) * 10 + (pattern[pos] - '0');
        if (number > kMaxPatternNumber)
            BadPattern(pattern, "number too large in directive");
    }
    return number;
}

struct TDirective {
    int Width = 0;
    int Decimals = 2;
};

// Parses "[width][.decimals]n" from just after a '%'; leaves `pos` past the 'n'.
TDirective ParseDirective(std::string_view pattern, size_t& pos)
{
    TDirective directive;
    directive.Width = std::max(ReadNumber(pattern, pos), 0);
    if (pos < pattern.size() && pattern[pos] == '.') {
        ++pos;
        directive.Decimals = ReadNumber(pattern, pos);
        if (directive.Decimals < 0)
            BadPattern(pattern, "decimals missing after '.'");
    }
    if (pos >= pattern.size() || pattern[pos] != 'n')
        BadPattern(pattern, "expected a directive of the form %[width][.decimals]n");
    ++pos;
    return directive;
}

} // namespace

// Created on first use and shared: a change made through the reference shows in every later call
// that relies on the default argument.
TFormatSettings& DefaultFormatSettings()
{
    static TFormatSettings settings;
    return settings;
}

// With precision 10 and 2 decimals, 1234567.891 has exponent 6, so its 7 integer digits fit and
// the default separators give "1,234,567.89". Arguments out of range are clamped, not refused.
std::string FormatFloatNumber(long double value, int precision, int digits, const TFormatSettings& settings)
{
    if (const char* text = NonFinite(value))
        return text;
    precision = std::clamp(precision, 1, kMaxPrecision);
    digits = std::clamp(digits, 0, kMaxDigits);
    const TDecimal d = RoundSignificant(value, precision);
    if (NeedsScientific(d, precision))
        return Scientific(d, settings);
    const auto [integerDigits, decimalDigits] = ToFixed(d, digits);
    return Compose(d.Negative, integerDigits, decimalDigits, settings);
}

std::string FormatN(std::string_view pattern, long double value, const TFormatSettings& settings)
{
    std::string text;
    bool formatted = false;
    for (size_t pos = 0; pos < pattern.size();) {
        if (pattern[pos] != '%') {
            text += pattern[pos++];
        } else if (pos + 1 < pattern.size() && pattern[pos + 1] == '%') {
            text += '%';
            pos += 2;
        } else {
            if (formatted)
                BadPattern(pattern, "more than one directive");
            ++pos;
            const TDirective directive = ParseDirective(pattern, pos);
            const std::string number = FormatFloatNumber(value, kMaxPrecision, directive.Decimals, settings);
            const size_t width = static_cast<size_t>(directive.Width);
            // The min keeps the unsigned subtraction from wrapping when the number is wider than
            // the field. 42 under "%6.0n" gets 4 spaces.
            text.append(width - std::min(width, CharacterCount(number)), ' ');
            text += number;
            formatted = true;
        }
    }
    if (!formatted)
        BadPattern(pattern, "no %n directive");
    return text;
}

std::string FormatGrouped(long double value, int maxDecimals, const TFormatSettings& settings)
{
    if (const char* text = NonFinite(value))
        return text;
    maxDecimals = std::clamp(maxDecimals, 0, kMaxDigits);
    const TDecimal d = RoundSignificant(value, kMaxPrecision);
    if (NeedsScientific(d, kMaxPrecision))
        return Scientific(d, settings);
    auto [integerDigits, decimalDigits] = ToFixed(d, maxDecimals);
    // "500" is cut to "5". With nothing but zeros, npos + 1 wraps to 0, so all the decimals go and
    // Compose writes no separator.
    decimalDigits.erase(decimalDigits.find_last_not_of('0') + 1);
    return Compose(d.Negative, integerDigits, decimalDigits, settings);
}

} // namespace vornex
