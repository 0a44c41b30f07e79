#pragma once

#include "burn/AxisTracker.h"
#include "chart/TChartAxis.h"

namespace vornex {

// Fixes the time axis for a run: from 0 up to where it stands, labels a tenth of that apart.
void StartTimeAxis(TChartAxis& axis);

// Takes a tracker's move onto the chart's time axis: the new top or bottom, with labels a
// tenth of the range apart. TMove::None changes nothing.
void MoveTimeAxis(TChartAxis& axis, TAxisTracker::TMove move, double value);

} // namespace vornex
