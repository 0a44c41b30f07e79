/*
 * Draws one line series, and on request several CPUs' lines and sensors, on a QCustomPlot inside a
 * framed widget. The series, axes, title and CPU plot report changes through Invalidate, which
 * only asks FRedraw for a repaint; FRedraw later calls Redraw, where ApplySettings brings the plot
 * up to date before it is replotted. Draw goes through ApplySettings too, but paints on another
 * device at once. The sensors go with the CPUs they were shown beside, so replacing or clearing
 * the CPUs drops both.
 */
#include "chart/TChart.h"

#include <QVBoxLayout>
#include <algorithm>
#include <qcustomplot.h>

#include "common/Exceptions.h"

namespace vornex {

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);
// Sixteen CPUs take two rows under the plot.
constexpr int LegendColumns = 8;
// Row 0 holds the title and row 1 the axes, once CreateTitle has inserted its row.
constexpr int LegendRow = 2;

QFont ChartFont(bool bold = false)
{
    QFont font(QStringLiteral("Arial"), 8);
    font.setBold(bold);
    return font;
}

QCustomPlot* CreatePlot(QFrame* frame)
{
    auto* plot = new QCustomPlot(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot);
    plot->setBackground(Qt::white);
    plot->axisRect()->setBackground(Qt::NoBrush);
    plot->legend->setVisible(false);
    // Only the CPUs' lines are named in the legend, never the one series.
    plot->setAutoAddPlottableToLegend(false);
    // The series is a plain one-pixel line: draw it as one polyline, not segment by segment.
    plot->setPlottingHint(QCP::phFastPolylines, true);
    return plot;
}

void StyleLegend(QCPLegend* legend)
{
    legend->setFont(ChartFont());
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setIconSize(16, 8);
    legend->setRowSpacing(0);
    legend->setColumnSpacing(12);
    // Entries run from left to right and wrap after LegendColumns, so the ninth CPU starts the
    // second row.
    legend->setFillOrder(QCPLegend::foColumnsFirst);
    legend->setWrap(LegendColumns);
}

void StyleAxis(QCPAxis* axis, const QString& title)
{
    axis->setBasePen(Qt::NoPen);
    axis->setSubTickPen(QPen(Silver));
    axis->grid()->setPen(QPen(Silver));
    axis->grid()->setZeroLinePen(QPen(Silver));
    axis->setLabel(title);
    axis->setLabelFont(ChartFont());
    axis->setLabelColor(Qt::black);
    axis->setTickLabelFont(ChartFont());
    axis->setTickLabelColor(Qt::black);
}

QCPTextElement* CreateTitle(QCustomPlot* plot)
{
    auto* title = new QCPTextElement(plot, QString(), ChartFont(true));
    title->setTextColor(Qt::black);
    title->setTextFlags(Qt::AlignCenter);
    // The new row 0 pushes the axes down to row 1 and leaves an empty cell for the title.
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, title);
    return title;
}

std::optional<TDataExtent> SeriesExtent(const TLineSeries& series, bool ofY)
{
    if (series.Count() == 0)
        return std::nullopt;
    if (ofY)
        return TDataExtent{series.MinYValue(), series.MaxYValue()};
    return TDataExtent{series.MinXValue(), series.MaxXValue()};
}

// With one extent missing the other is the result, and with both missing there is none. {1, 4} and
// {2, 9} give {1, 9}.
std::optional<TDataExtent> Union(std::optional<TDataExtent> a, std::optional<TDataExtent> b)
{
    if (!a || !b)
        return a ? a : b;
    return TDataExtent{std::min(a->Low, b->Low), std::max(a->High, b->High)};
}

} // namespace

// Members are built in the order the class declares them: FPlot comes before the parts that take
// its axes, and FRedraw before the parts whose callbacks reach it.
TChart::TChart(QWidget* parent)
    : QFrame(parent),
      FPlot(CreatePlot(this)),
      FSeries(new TSeriesGraph(FPlot->xAxis, FPlot->yAxis), [this] { Invalidate(); }),
      FLeftAxis(
          FPlot->yAxis, FSettings, [this] { return Extent(true); }, [this] { Invalidate(); }),
      FBottomAxis(
          FPlot->xAxis, FSettings, [this] { return Extent(false); }, [this] { Invalidate(); }),
      FTitle(CreateTitle(FPlot), [this] { Invalidate(); }),
      FTemperatureAxis(FPlot->axisRect()->addAxis(QCPAxis::atRight))
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    StyleAxis(FPlot->xAxis, QStringLiteral("iterations"));
    StyleAxis(FPlot->yAxis, QStringLiteral("Completion time (s)"));
    // Both right-hand axes exist from the start but stay hidden; ShowSensors lends them to the
    // sensor plot.
    for (QCPAxis* axis : {FPlot->yAxis2, FTemperatureAxis}) {
        StyleAxis(axis, QString());
        axis->grid()->setVisible(false);
        axis->setVisible(false);
    }
    StyleLegend(FPlot->legend);
    ApplySettings();
}

// The CPUs' plottables go before the plot that holds them.
TChart::~TChart() = default;

TLineSeries& TChart::Series(int index)
{
    if (index != 0)
        throw ERangeError();
    return FSeries;
}

// The returned reference holds until the next ShowCpus or ClearCpus.
TCpuPlot& TChart::ShowCpus(const std::vector<int>& cpus, int64_t iterations)
{
    FSensors.reset();
    // Without this reset, the assignment below would build the new plot while the old one still
    // had its lines in FPlot.
    FCpus.reset();
    FCpus = std::make_unique<TCpuPlot>(*FPlot, cpus, iterations, [this] { Invalidate(); });
    PlaceLegend(true);
    Invalidate();
    return *FCpus;
}

void TChart::ClearCpus()
{
    if (!FCpus)
        return;
    FSensors.reset();
    FCpus.reset();
    PlaceLegend(false);
    Invalidate();
}

// The legend takes a row of its own under the plot, so that it never hides a line, and packs its
// entries from the left beside an empty cell; while it is hidden it waits in the plot's inset,
// where it takes no room.
void TChart::PlaceLegend(bool underThePlot)
{
    QCPLegend* legend = FPlot->legend;
    // The legend's visibility also records which layout holds it, so nothing else may change it.
    // Showing CPUs again while some are shown ends here, and the legend is not taken from the
    // inset twice.
    if (underThePlot == legend->visible())
        return;
    legend->setVisible(underThePlot);
    QCPLayoutGrid* layout = FPlot->plotLayout();
    QCPLayoutInset* inset = FPlot->axisRect()->insetLayout();
    if (underThePlot) {
        inset->take(legend);
        auto* row = new QCPLayoutGrid;
        layout->addElement(LegendRow, 0, row);
        // The factor must be above 0; one this small leaves nearly all the spare height to the
        // plot.
        layout->setRowStretchFactor(LegendRow, 0.001);
        row->addElement(0, 0, legend);
        row->addElement(0, 1, new QCPLayoutElement(FPlot));
        legend->setMargins(QMargins(4, 0, 4, 4));
    } else {
        auto* row = static_cast<QCPLayoutGrid*>(layout->element(LegendRow, 0));
        // The legend has to leave the row first, since remove deletes the row with everything
        // still in it.
        row->take(legend);
        layout->remove(row);
        // Drops the emptied grid row, so the layout is back to title and axes before the legend is
        // next placed.
        layout->simplify();
        inset->addElement(legend, Qt::AlignRight | Qt::AlignTop);
    }
}

TSensorPlot& TChart::ShowSensors()
{
    FSensors = std::make_unique<TSensorPlot>(*FPlot, *FPlot->yAxis2, *FTemperatureAxis);
    Invalidate();
    return *FSensors;
}

// Kept in the chart rather than in the sensor plot, so that the choice outlives the plot;
// ApplySettings passes it on at each refresh.
void TChart::ShowSensorAxes(bool shown)
{
    FSensorAxesShown = shown;
    Invalidate();
}

// The axes call this for their automatic ranges: times for the left axis, iterations for the
// bottom one. It covers the series and the CPUs together, so neither is cut off.
std::optional<TDataExtent> TChart::Extent(bool ofTimes) const
{
    const std::optional<TDataExtent> series = SeriesExtent(FSeries, ofTimes);
    if (!FCpus)
        return series;
    return Union(series, ofTimes ? FCpus->TimeExtent() : FCpus->IterationExtent());
}

void TChart::SetFormatSettings(const TFormatSettings& settings)
{
    FSettings = settings;
    Invalidate();
}

void TChart::Repaint()
{
    FRedraw.RepaintNow();
}

bool TChart::Draw(QPaintDevice& device, const QRect& target)
{
    const QSize client = ClientSize();
    if (client.isEmpty())
        return false;
    QCPPainter painter(&device);
    if (!painter.isActive())
        return false;
    // A requested redraw may still be waiting, so the latest state is applied here first.
    ApplySettings();
    painter.translate(target.topLeft());
    // The plot is laid out at its client size and the painter stretches it: 600 x 300 onto 1200 x
    // 450 scales by 2 and 1.5. The shift comes before the scaling, so the target's corner is not
    // scaled.
    painter.scale(static_cast<double>(target.width()) / client.width(),
                  static_cast<double>(target.height()) / client.height());
    FPlot->toPainter(&painter, client.width(), client.height());
    return true;
}

void TChart::Invalidate()
{
    FRedraw.Request();
}

void TChart::Redraw()
{
    ApplySettings();
    // Repaints within this call instead of queueing another paint event; FRedraw has already done
    // the pacing.
    FPlot->replot(QCustomPlot::rpImmediateRefresh);
}

// The axes come last because their Apply asks Extent, which reads the CPUs' extents; the CPU plot
// is refreshed before it is asked.
void TChart::ApplySettings()
{
    if (FCpus)
        FCpus->Refresh();
    if (FSensors)
        FSensors->Refresh(FSensorAxesShown);
    FLeftAxis.Apply();
    FBottomAxis.Apply();
}

} // namespace vornex
