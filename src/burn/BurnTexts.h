#pragma once

#include <cstdint>
#include <string>

#include "common/NumberFormat.h"

// The result texts of a burn, shared by the window and the command-line tool.
std::string MinMaxText(double largest, double smallest, const TFormatSettings& settings);
std::string TotalTimeText(long double total, const TFormatSettings& settings);
std::string AverageText(double average, const TFormatSettings& settings);

// Total / iterations in extended, rounded to double: NaN for a run of no iterations.
double AverageTime(long double total, int32_t iterations);
