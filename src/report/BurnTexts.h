#pragma once

#include <string>

#include "burn/RunStatistics.h"
#include "common/NumberFormat.h"

namespace vornex {

// The result texts of a burn, shared by the window and the command-line tool.
std::string MinMaxText(double largest, double smallest, const TFormatSettings& settings);
std::string TotalTimeText(long double total, const TFormatSettings& settings);
std::string AverageText(double average, const TFormatSettings& settings);

// The three texts above, one line each.
std::string SummaryText(const TRunStatistics& run, const TFormatSettings& settings);

} // namespace vornex
