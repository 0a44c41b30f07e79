#pragma once

#include "burn/AxisTracker.h"
#include "chart/TChartAxis.h"

namespace vornex {

// Takes a tracker's move onto the chart's time axis: the new top or bottom, with labels a
// tenth of the range apart. TMove::None changes nothing.
void MoveTimeAxis(TChartAxis& axis, TAxisTracker::TMove move, double value);

} // namespace vornex
