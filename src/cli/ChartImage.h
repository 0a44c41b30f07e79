#pragma once

#include <optional>
#include <string>

#include "cli/BurnLoop.h"
#include "common/NumberFormat.h"

enum class TImageFormat { Bmp, Png };

// By the file's extension, in any case; nothing for any other.
std::optional<TImageFormat> ChartImageFormat(const std::string& fileName);

class TChart;

// Puts the run on a fresh chart as the window shows it after a real-time run: its title,
// the bottom axis up to the last requested iteration, the left axis as the run moved it.
void ShowRun(TChart& chart, const std::string& title, const TRunRecord& run);

// The window's chart of a run with its kept times, drawn at the size of its client area and
// encoded as the file's bytes. Needs a QApplication.
std::string RenderChart(const std::string& title, const TRunRecord& run, const TFormatSettings& settings,
                        TImageFormat format);
