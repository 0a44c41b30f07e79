/*
 * Words a burn's times as labelled text in seconds, under the caller's format settings, and
 * computes the average from a total.
 */
#include "burn/BurnTexts.h"

std::string MinMaxText(double largest, double smallest, const TFormatSettings& settings)
{
    // Both arguments are doubles, so swapping them would compile and mislabel the figures.
    return "Max = " + FormatFloatNumber(largest, 10, 5, settings) + " s, Min = "
        + FormatFloatNumber(smallest, 10, 5, settings) + " s";
}

std::string TotalTimeText(long double total, const TFormatSettings& settings)
{
    return "Total time " + FormatFloatNumber(total, 6, 6, settings) + " s";
}

std::string AverageText(double average, const TFormatSettings& settings)
{
    return "Avg time: " + FormatFloatNumber(average, 10, 3, settings) + " s";
}

double AverageTime(long double total, int32_t iterations)
{
    return static_cast<double>(total / static_cast<long double>(iterations));
}
