/*
 * Appends points to a QCustomPlot graph at x = 0, 1, 2 and so on, and calls the changed callback
 * after each change. The graph holds the points while the y extremes are kept beside them, so AddY
 * and Clear have to update both.
 */
#include "chart/TLineSeries.h"

#include <qcustomplot.h>

#include "common/Exceptions.h"

namespace vornex {

TLineSeries::TLineSeries(QCPGraph* graph, std::function<void()> changed) : FGraph(graph), FChanged(std::move(changed))
{
    FGraph->setPen(QPen(Qt::red));
    FGraph->setLineStyle(QCPGraph::lsLine);
    FGraph->setScatterStyle(QCPScatterStyle::ssNone);
    // Aliased lines keep the points' colour exact and draw faster.
    FGraph->setAntialiased(false);
}

void TLineSeries::Clear()
{
    FGraph->data()->clear();
    FYExtremes.Clear();
    FChanged();
}

void TLineSeries::AddY(double y)
{
    FYExtremes.Add(y);
    // Count() is read before the point goes in, so the first lands at x = 0 and keys stay equal to
    // indexes.
    FGraph->data()->add(QCPGraphData(Count(), y));
    FChanged();
}

int TLineSeries::Count() const
{
    return FGraph->data()->size();
}

double TLineSeries::XValue(int index) const
{
    CheckIndex(index);
    return FGraph->data()->at(index)->key;
}

double TLineSeries::YValue(int index) const
{
    CheckIndex(index);
    return FGraph->data()->at(index)->value;
}

// X values ascend, so the extremes are the ends.
double TLineSeries::MaxXValue() const
{
    return Count() == 0 ? 0.0 : XValue(Count() - 1);
}

double TLineSeries::MinXValue() const
{
    return Count() == 0 ? 0.0 : XValue(0);
}

void TLineSeries::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw ERangeError();
}

} // namespace vornex
