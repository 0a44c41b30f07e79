#pragma once

#include <string>

#include "burn/BurnLoop.h"
#include "common/NumberFormat.h"
#include "report/ImageFormat.h"

namespace vornex {

// Whether this build of the tool can draw charts.
bool ChartsSupported();

// The window's chart of a run with its kept times, encoded as an image file's bytes. Needs
// no display.
std::string ChartFileBytes(const std::string& title, const TRunRecord& run, const TFormatSettings& settings,
                           TImageFormat format);

} // namespace vornex
