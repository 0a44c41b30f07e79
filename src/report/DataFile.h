#pragma once

#include <string>
#include <vector>

#include "common/NumberFormat.h"

namespace vornex {

struct TChartPoint {
    double X;
    double Y;
};

// The data text file: one "%6n\t   %11n" line per point, CR LF, no header.
std::string DataFileLine(const TChartPoint& point, const TFormatSettings& settings);
std::string DataFileText(const std::vector<TChartPoint>& points, const TFormatSettings& settings);

// The same file with a column per series: "%6n" the iteration (from 0), then "\t   %11n" for
// each series' time; a series with fewer iterations leaves its field blank.
std::string DataFileColumns(const std::vector<std::vector<double>>& series, const TFormatSettings& settings);

} // namespace vornex
