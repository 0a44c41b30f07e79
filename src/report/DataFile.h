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

} // namespace vornex
