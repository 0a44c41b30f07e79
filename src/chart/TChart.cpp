#include "chart/TChart.h"

#include <QVBoxLayout>
#include <qcustomplot.h>

#include "common/Exceptions.h"

namespace vornex {

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);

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
    // The series is a plain one-pixel line: draw it as one polyline, not segment by segment.
    plot->setPlottingHint(QCP::phFastPolylines, true);
    return plot;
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
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, title);
    return title;
}

std::optional<TDataExtent> Extent(const TLineSeries& series, bool ofY)
{
    if (series.Count() == 0)
        return std::nullopt;
    if (ofY)
        return TDataExtent{series.MinYValue(), series.MaxYValue()};
    return TDataExtent{series.MinXValue(), series.MaxXValue()};
}

} // namespace

TChart::TChart(QWidget* parent)
    : QFrame(parent),
      FPlot(CreatePlot(this)),
      FSeries(FPlot->addGraph(), [this] { Invalidate(); }),
      FLeftAxis(
          FPlot->yAxis, FSettings, [this] { return Extent(FSeries, true); }, [this] { Invalidate(); }),
      FBottomAxis(
          FPlot->xAxis, FSettings, [this] { return Extent(FSeries, false); }, [this] { Invalidate(); }),
      FTitle(CreateTitle(FPlot), [this] { Invalidate(); })
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    StyleAxis(FPlot->xAxis, QStringLiteral("iterations"));
    StyleAxis(FPlot->yAxis, QStringLiteral("Completion time (s)"));
    ApplySettings();
}

TLineSeries& TChart::Series(int index)
{
    if (index != 0)
        throw ERangeError();
    return FSeries;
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
    ApplySettings();
    painter.translate(target.topLeft());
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
    FPlot->replot(QCustomPlot::rpImmediateRefresh);
}

void TChart::ApplySettings()
{
    FLeftAxis.Apply();
    FBottomAxis.Apply();
}

} // namespace vornex
