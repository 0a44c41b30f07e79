#include "chart/ChartImage.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>

#include "chart/TChart.h"
#include "chart/TimeAxis.h"
#include "common/Exceptions.h"

namespace vornex {

namespace {

// The window's chart, border included.
constexpr int ChartWidth = 641;
constexpr int ChartHeight = 274;

// The left axis as the window's real-time run leaves it.
void SetLeftAxis(TChartAxis& axis, const std::vector<TAxisMove>& moves)
{
    StartTimeAxis(axis);
    for (const TAxisMove& move : moves)
        MoveTimeAxis(axis, move.Move, move.Value);
}

// The chart refuses a maximum below its minimum of 0, so a run of no iterations keeps 0.
void SetBottomAxis(TChartAxis& axis, int32_t iterations)
{
    axis.SetAutomaticMaximum(false);
    axis.SetMaximum(static_cast<double>(std::max(iterations, 1) - 1));
}
} // namespace

void ShowRun(TChart& chart, const std::string& title, const TRunRecord& run)
{
    chart.Title().Text().Clear();
    chart.Title().Text().Add(QString::fromStdString(title));
    SetBottomAxis(chart.BottomAxis(), run.Requested);
    SetLeftAxis(chart.LeftAxis(), run.AxisMoves);
    chart.Series1().Clear();
    for (const double time : run.Times)
        chart.Series1().AddY(time);
}

std::string RenderChart(const std::string& title, const TRunRecord& run, const TFormatSettings& settings,
                        TImageFormat format)
{
    TChart chart;
    chart.SetFormatSettings(settings);
    ShowRun(chart, title, run);
    chart.resize(ChartWidth, ChartHeight);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!chart.Bitmap().save(&buffer, format == TImageFormat::Png ? "PNG" : "BMP"))
        throw Exception("cannot encode the chart");
    return bytes.toStdString();
}

} // namespace vornex
