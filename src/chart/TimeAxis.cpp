/*
 * Sets the range of a chart's time axis and moves its ends. StartTimeAxis turns the automatic
 * bounds off, so the range holds until MoveTimeAxis changes one end.
 */
#include "chart/TimeAxis.h"

namespace vornex {

void StartTimeAxis(TChartAxis& axis)
{
    axis.SetAutomaticMinimum(false);
    axis.SetAutomaticMaximum(false);
    axis.SetMinimum(0.0);
    axis.SetIncrement(axis.Maximum() / 10);
}

void MoveTimeAxis(TChartAxis& axis, TAxisTracker::TMove move, double value)
{
    switch (move) {
    case TAxisTracker::TMove::Top:
        axis.SetMaximum(value);
        // With a minimum of 0, a new top of 2 puts the labels 0.2 apart.
        axis.SetIncrement((value - axis.Minimum()) / 10);
        break;
    case TAxisTracker::TMove::Bottom:
        axis.SetMinimum(value);
        axis.SetIncrement((axis.Maximum() - value) / 10);
        break;
    case TAxisTracker::TMove::None: break;
    }
}

} // namespace vornex
