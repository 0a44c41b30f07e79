#pragma once

#include <QFrame>
#include <memory>
#include <vector>

#include "chart/TChartAxis.h"
#include "chart/TChartTitle.h"
#include "chart/TCpuPlot.h"
#include "chart/TLineSeries.h"
#include "chart/TPacedRepaint.h"
#include "chart/TSensorPlot.h"
#include "common/NumberFormat.h"

class QCustomPlot;
class QImage;

namespace vornex {

// A line chart of one series over QCustomPlot, or of several CPUs' times with a legend under
// the plot. Every change only invalidates the chart; redraws follow at most about 30 times a
// second, so a caller may add a point and process events after every one without paying for a
// redraw each time.
class TChart : public QFrame {
    Q_OBJECT

public:
    explicit TChart(QWidget* parent = nullptr);
    ~TChart() override;

    // Index 0 is the only series.
    TLineSeries& Series(int index);
    TLineSeries& Series1() { return FSeries; }
    TChartAxis& LeftAxis() { return FLeftAxis; }
    TChartAxis& BottomAxis() { return FBottomAxis; }
    TChartTitle& Title() { return FTitle; }

    // Shows these CPUs' times beside the series, replacing those shown before.
    TCpuPlot& ShowCpus(const std::vector<int>& cpus, int64_t iterations);
    // Leaves the series alone on the chart, without a legend.
    void ClearCpus();
    // Nothing while only the series is shown.
    TCpuPlot* Cpus() { return FCpus.get(); }
    // The sensors beside the CPUs' times, until the CPUs are shown anew or cleared.
    TSensorPlot& ShowSensors();
    TSensorPlot* Sensors() { return FSensors.get(); }
    // Whether the clock and temperature axes are drawn, for this run and the next.
    void ShowSensorAxes(bool shown);

    // Separators of the axis labels.
    const TFormatSettings& FormatSettings() const { return FSettings; }
    void SetFormatSettings(const TFormatSettings& settings);

    // Draws now instead of at the next allowed moment.
    void Repaint();

    // The area inside the border, where the plot is drawn on screen.
    QSize ClientSize() const { return contentsRect().size(); }
    // Draws the client area as on screen onto target, scaled separately in each direction.
    // False when nothing can be painted on the device.
    bool Draw(QPaintDevice& device, const QRect& target);
    // The client area as drawn on screen, on white.
    QImage Bitmap();

    // Writes the chart as drawn on screen, at the size of its client area on white, to
    // fileName as a 24-bit Windows BMP. Raises EFCreateError or EWriteError.
    void SaveToBitmapFile(const QString& fileName);
    // Prints the chart on one page of the system's default printer, in a job named jobName.
    // Raises EPrinter.
    void Print(const QString& jobName);

private:
    void Invalidate();
    void Redraw();
    void ApplySettings();
    std::optional<TDataExtent> Extent(bool ofTimes) const;
    void PlaceLegend(bool underThePlot);

    TFormatSettings FSettings = DefaultFormatSettings();
    QCustomPlot* FPlot;
    TPacedRepaint FRedraw{[this] { Redraw(); }};
    TLineSeries FSeries;
    TChartAxis FLeftAxis;
    TChartAxis FBottomAxis;
    TChartTitle FTitle;
    std::unique_ptr<TCpuPlot> FCpus;
    std::unique_ptr<TSensorPlot> FSensors;
    QCPAxis* FTemperatureAxis;
    bool FSensorAxesShown = false;
};

} // namespace vornex
