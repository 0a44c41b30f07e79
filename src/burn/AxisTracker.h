#pragma once

namespace vornex {

// Keeps the time axis around the data with a margin: the top moves up only when a time
// lies above it, the bottom down only when a time lies below it, never both at once.
class TAxisTracker {
public:
    enum class TMove { None, Top, Bottom };

    TMove Track(long double time);
    double AxisTop() const { return FAxisTop; }
    double AxisBottom() const { return FAxisBottom; }
    // Where a move of the top or the bottom put it.
    double MovedTo(TMove move) const { return move == TMove::Top ? FAxisTop : FAxisBottom; }

private:
    double FAxisTop = -1.0;
    double FAxisBottom = 1.0e8;
};

} // namespace vornex
