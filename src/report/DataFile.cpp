/*
 * Writes chart points or whole series of times as tab-separated text with the caller's separators.
 * The point form builds on the single-line function, while the column form lays several series
 * side by side.
 */
#include "report/DataFile.h"

#include <algorithm>

namespace vornex {

std::string DataFileLine(const TChartPoint& point, const TFormatSettings& settings)
{
    return FormatN("%6n", point.X, settings) + "\t   " + FormatN("%11n", point.Y, settings) + "\r\n";
}

std::string DataFileText(const std::vector<TChartPoint>& points, const TFormatSettings& settings)
{
    std::string text;
    for (const TChartPoint& point : points)
        text += DataFileLine(point, settings);
    return text;
}

std::string DataFileColumns(const std::vector<std::vector<double>>& series, const TFormatSettings& settings)
{
    // The longest series sets the row count; with no series, or only empty ones, the text is
    // empty.
    size_t rows = 0;
    for (const std::vector<double>& times : series)
        rows = std::max(rows, times.size());
    std::string text;
    for (size_t row = 0; row < rows; ++row) {
        text += FormatN("%6n", static_cast<double>(row), settings);
        for (const std::vector<double>& times : series)
            text += "\t   " + (row < times.size() ? FormatN("%11n", times[row], settings) : std::string(11, ' '));
        text += "\r\n";
    }
    return text;
}

} // namespace vornex
