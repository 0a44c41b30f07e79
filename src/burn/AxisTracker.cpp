/*
 * Widens the axis to 5% past an outlying time; a first time of 2.0 sets only the top, to 2.1.
 */
#include "burn/AxisTracker.h"

namespace vornex {

TAxisTracker::TMove TAxisTracker::Track(long double time)
{
    if (time > FAxisTop) {
        FAxisTop = static_cast<double>(time * 1.05L);
        return TMove::Top;
    }
    if (time < FAxisBottom) {
        FAxisBottom = static_cast<double>(time * 0.95L);
        return TMove::Bottom;
    }
    return TMove::None;
}

} // namespace vornex
