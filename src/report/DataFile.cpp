#include "report/DataFile.h"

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

} // namespace vornex
