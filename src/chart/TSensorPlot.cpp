/*
 * Plots clock and temperature per iteration, each on a value axis of its own, and marks throttled
 * iterations with triangles on the plot's main axes. Set just stores a value and remembers the
 * lowest changed row; Refresh hands the values on from that row, rescales the axes and shows or
 * hides line, axis and legend entry together. MarkThrottled takes effect on the graph at once,
 * without Refresh.
 */
#include "chart/TSensorPlot.h"

#include <algorithm>
#include <qcustomplot.h>

#include "chart/TCpuPlot.h"

namespace vornex {

namespace {

// Room above and below a line, so that a steady clock is not drawn along an edge.
constexpr double RangeMargin = 0.05;
const QColor ThrottledColour(0xFF, 0x8C, 0x00);
constexpr double ThrottledMarkSize = 7.0;

// Values from 4000 to 4200 give 3990 to 4210. A flat line has no span to take a share of, so it
// uses its own size: 4000 gives 3800 to 4200. The minimum of 1 keeps a flat line at 0 from getting
// an empty range.
QCPRange PaddedRange(const TExtremes& extremes)
{
    const double low = extremes.Smallest();
    const double high = extremes.Largest();
    const double margin = high > low ? (high - low) * RangeMargin : std::max(std::abs(high) * RangeMargin, 1.0);
    return {low - margin, high + margin};
}

} // namespace

QColor TSensorPlot::Colour(TSensorLine line)
{
    return line == TSensorLine::Clock ? QColor(0xFF, 0x7F, 0x0E) : QColor(0x8B, 0x00, 0x8B);
}

TSensorPlot::TSensorPlot(QCustomPlot& plot, QCPAxis& clockAxis, QCPAxis& temperatureAxis)
    : FPlot(plot),
      FClock(NewLine(clockAxis, TSensorLine::Clock, QStringLiteral("clock (MHz)"))),
      FTemperature(NewLine(temperatureAxis, TSensorLine::Temperature, QStringLiteral("temperature (°C)"))),
      FThrottled(plot.addGraph(plot.xAxis, plot.yAxis))
{
    FThrottled->setName(QStringLiteral("throttled"));
    FThrottled->setLineStyle(QCPGraph::lsNone);
    FThrottled->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssTriangle, ThrottledColour, ThrottledMarkSize));
    FThrottled->setPen(QPen(ThrottledColour));
    FThrottled->setLayer(QStringLiteral("overlay"));
}

// Removing a plottable takes its legend entry along, so the remaining entries are fitted again.
TSensorPlot::~TSensorPlot()
{
    for (TLine* line : {&FClock, &FTemperature}) {
        FPlot.removePlottable(line->Line);
        line->Axis->setVisible(false);
    }
    FPlot.removeGraph(FThrottled);
    FitLegendEntries(*FPlot.legend);
}

// Runs while the members are being initialised and uses FPlot, which must therefore stay declared
// before the lines. The line starts hidden until RefreshLine finds values to show.
TSensorPlot::TLine TSensorPlot::NewLine(QCPAxis& axis, TSensorLine line, const QString& name)
{
    auto* plotted = new TTimesLine(FPlot.xAxis, &axis);
    plotted->setName(name);
    plotted->setPen(QPen(Colour(line), 1, Qt::DashLine));
    plotted->setVisible(false);
    axis.setLabel(name);
    axis.setLabelColor(Colour(line));
    axis.setTickLabelColor(Colour(line));
    return {&axis, plotted, {}};
}

void TSensorPlot::Set(TSensorLine which, int64_t row, double value)
{
    TLine& line = Of(which);
    const auto at = static_cast<size_t>(row);
    // The row may be at most the number of values so far: that one is appended, a lower one
    // overwritten.
    if (at == line.Values.size())
        line.Values.push_back(value);
    else
        line.Values[at] = value;
    line.ChangedFrom = std::min(line.ChangedFrom, row);
}

void TSensorPlot::MarkThrottled(const std::vector<std::pair<double, double>>& iterationTimes)
{
    QVector<QCPGraphData> marks;
    marks.reserve(static_cast<qsizetype>(iterationTimes.size()));
    for (const auto& [iteration, time] : iterationTimes)
        marks.append(QCPGraphData(iteration, time));
    // Replaces the old marks and sorts the new ones by iteration, so the pairs may come in any
    // order.
    FThrottled->data()->set(marks);
    if (marks.isEmpty())
        FThrottled->removeFromLegend();
    else
        FThrottled->addToLegend();
    FitLegendEntries(*FPlot.legend);
}

void TSensorPlot::Refresh(bool axesShown)
{
    RefreshLine(FClock, axesShown);
    RefreshLine(FTemperature, axesShown);
}

void TSensorPlot::RefreshLine(TLine& line, bool shown)
{
    // Done for a hidden line too, so its extremes are up to date once it is shown.
    if (line.ChangedFrom != NothingChanged) {
        line.Line->SetTimes(TStridedTimes::Of(line.Values), line.ChangedFrom);
        line.ChangedFrom = NothingChanged;
    }
    const bool visible = shown && !line.Values.empty();
    if (visible)
        line.Axis->setRange(PaddedRange(line.Line->Extremes()));
    // The range above follows new values at each refresh, while the legend is touched just when
    // visibility changes.
    if (visible == line.Line->visible())
        return;
    line.Line->setVisible(visible);
    line.Axis->setVisible(visible);
    if (visible)
        line.Line->addToLegend();
    else
        line.Line->removeFromLegend();
    FitLegendEntries(*FPlot.legend);
}

int TSensorPlot::ThrottledCount() const
{
    return FThrottled->dataCount();
}

bool TSensorPlot::AxisShown(TSensorLine line) const
{
    return Of(line).Axis->visible();
}

} // namespace vornex
