#pragma once

#include <string>

#include "burn/BurnLoop.h"
#include "common/NumberFormat.h"
#include "report/ImageFormat.h"

namespace vornex {

class TChart;

// Puts the run on a fresh chart as the window shows it after a real-time run: its title,
// the bottom axis up to the last requested iteration, the left axis as the run moved it.
void ShowRun(TChart& chart, const std::string& title, const TRunRecord& run);

// The window's chart of a run with its kept times, drawn at the size of its client area and
// encoded as the file's bytes. Needs a QApplication.
std::string RenderChart(const std::string& title, const TRunRecord& run, const TFormatSettings& settings,
                        TImageFormat format);

} // namespace vornex
