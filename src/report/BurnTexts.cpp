/*
 * Builds the result lines of a burn from plain figures, with the caller's separators and the unit
 * in seconds. The single-line texts carry no line end, so the caller adds it where lines are
 * joined.
 */
#include "report/BurnTexts.h"

namespace vornex {

std::string MinMaxText(double largest, double smallest, const TFormatSettings& settings)
{
    return "Max = " + FormatFloatNumber(largest, 10, 5, settings)
        + " s, Min = " + FormatFloatNumber(smallest, 10, 5, settings) + " s";
}

std::string TotalTimeText(long double total, const TFormatSettings& settings)
{
    return "Total time " + FormatFloatNumber(total, 6, 6, settings) + " s";
}

std::string AverageText(double average, const TFormatSettings& settings)
{
    return "Avg time: " + FormatFloatNumber(average, 10, 3, settings) + " s";
}

// Unlike its parts, this text ends with a line break.
std::string SummaryText(const TRunStatistics& run, const TFormatSettings& settings)
{
    return TotalTimeText(run.Total, settings) + "\n" + AverageText(run.Average(), settings) + "\n"
        + MinMaxText(run.Largest(), run.Smallest(), settings) + "\n";
}

} // namespace vornex
