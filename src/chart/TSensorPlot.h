#pragma once

#include <QColor>
#include <cstdint>
#include <vector>

#include "chart/TTimesPlottable.h"

class QCPAxis;
class QCPGraph;
class QCustomPlot;

namespace vornex {

enum class TSensorLine { Clock, Temperature };

// What the sensors saw beside a run's times: the clock and the temperature per iteration on
// axes of their own at the right, shown while the user asks for them, and the iterations
// found throttled marked where their times are drawn, always.
class TSensorPlot {
public:
    // clockAxis and temperatureAxis: right-hand axes of the plot, kept hidden while unused.
    TSensorPlot(QCustomPlot& plot, QCPAxis& clockAxis, QCPAxis& temperatureAxis);
    ~TSensorPlot();
    TSensorPlot(const TSensorPlot&) = delete;
    TSensorPlot& operator=(const TSensorPlot&) = delete;

    static QColor Colour(TSensorLine line);

    // Row `row` of a line; rows come in order, and a row seen before may change.
    void Set(TSensorLine line, int64_t row, double value);
    // (iteration, time) of every throttled iteration, replacing those marked before.
    void MarkThrottled(const std::vector<std::pair<double, double>>& iterationTimes);
    // Brings the lines and the axes up to the rows set; the chart calls it before drawing.
    void Refresh(bool axesShown);

    int64_t Count(TSensorLine line) const { return static_cast<int64_t>(Of(line).Values.size()); }
    double Value(TSensorLine line, int64_t row) const { return Of(line).Values[static_cast<size_t>(row)]; }
    int ThrottledCount() const;
    bool AxisShown(TSensorLine line) const;

private:
    struct TLine {
        QCPAxis* Axis;
        TTimesLine* Line;
        std::vector<double> Values;
        int64_t ChangedFrom = NothingChanged;
    };

    TLine& Of(TSensorLine line) { return line == TSensorLine::Clock ? FClock : FTemperature; }
    const TLine& Of(TSensorLine line) const { return line == TSensorLine::Clock ? FClock : FTemperature; }
    TLine NewLine(QCPAxis& axis, TSensorLine line, const QString& name);
    void RefreshLine(TLine& line, bool shown);

    QCustomPlot& FPlot;
    TLine FClock;
    TLine FTemperature;
    QCPGraph* FThrottled;
};

} // namespace vornex
