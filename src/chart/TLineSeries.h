#pragma once

#include <functional>

#include "common/Extremes.h"

class QCPGraph;

namespace vornex {

// The chart's one line series. Points live in the plot's own data container, so adding one
// costs no copy and no redraw; the running extremes keep MaxYValue and MinYValue O(1).
class TLineSeries {
public:
    TLineSeries(QCPGraph* graph, std::function<void()> changed);

    void Clear();
    // Appends a point at x = number of points before it.
    void AddY(double y);

    int Count() const;
    double XValue(int index) const;
    double YValue(int index) const;
    // 0 for an empty series.
    double MaxYValue() const { return FYExtremes.Largest(); }
    double MinYValue() const { return FYExtremes.Smallest(); }
    double MaxXValue() const;
    double MinXValue() const;

private:
    void CheckIndex(int index) const;

    QCPGraph* FGraph;
    std::function<void()> FChanged;
    TExtremes FYExtremes;
};

} // namespace vornex
