#pragma once

#include <optional>
#include <string>

#include "cli/BurnLoop.h"
#include "common/NumberFormat.h"

enum class TImageFormat { Bmp, Png };

// By the file's extension, in any case; nothing for any other.
std::optional<TImageFormat> ChartImageFormat(const std::string& fileName);

// The window's chart of a run with its kept times, drawn at the size of its client area and
// encoded as the file's bytes. Needs a QApplication.
std::string RenderChart(const std::string& title, const TRunRecord& run, const TFormatSettings& settings,
                        TImageFormat format);
