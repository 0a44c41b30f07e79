#pragma once

#include <string>
#include <string_view>

namespace vornex {

// The user's regional separators; the window fills them from QLocale.
// Multi-byte (UTF-8) separators are allowed; an empty thousands separator means no grouping.
struct TFormatSettings {
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
};

// Settings used where no caller passes its own (the test's score line, for instance).
TFormatSettings& DefaultFormatSettings();

// Fixed-point with thousands separators: rounded to `precision` significant digits and to
// `digits` decimals, written with exactly `digits` decimals. More than `precision` integer
// digits switch to scientific notation; NaN is "NAN", infinities "INF" and "-INF".
std::string FormatFloatNumber(long double value, int precision, int digits,
                              const TFormatSettings& settings = DefaultFormatSettings());

// Formats one value by a pattern holding one "%[width][.decimals]n" directive ("%6n",
// "%11n", "%6.0n", "Score: %6.0n"): decimals default to 2, the text is right-aligned to at
// least `width` characters and a longer one is written whole. "%%" writes a percent sign.
std::string FormatN(std::string_view pattern, long double value,
                    const TFormatSettings& settings = DefaultFormatSettings());

// The picture "#,##0.###": grouped integer part, at most `maxDecimals` decimals with trailing
// zeros (and a bare separator) dropped.
std::string FormatGrouped(long double value, int maxDecimals,
                          const TFormatSettings& settings = DefaultFormatSettings());

} // namespace vornex
