#pragma once

#include <QImage>
#include <QRect>
#include <functional>
#include <qcustomplot.h>
#include <vector>

// What the screen shows of a line of times, checked segment by segment against where the
// plot's axes put its points, whatever the times are.
struct TPlottedPoints {
    // Segments with at least one end on the plot.
    int Checked = 0;
    // The first point of each such segment with no pixel of the line within a pixel of it.
    std::vector<int64_t> Missing;
};

// pixels: the plot widget as the screen shows it, in its own coordinates. A line may reach a
// pixel above the axes' rectangle, where its largest time lies.
inline TPlottedPoints PlottedPoints(const QCustomPlot& plot, const QImage& pixels, int64_t count,
                                    const std::function<double(int64_t)>& time,
                                    const std::function<bool(QRgb)>& lineColour)
{
    const QRect shown = plot.axisRect()->rect().adjusted(0, -1, 0, 0);
    const QRectF onThePlot(shown.topLeft(), shown.bottomRight());
    const auto at = [&](int64_t k) {
        return QPointF(plot.xAxis->coordToPixel(static_cast<double>(k)), plot.yAxis->coordToPixel(time(k)));
    };
    TPlottedPoints plotted;
    for (int64_t k = 0; k + 1 < count; ++k) {
        const QPointF from = at(k);
        const QPointF to = at(k + 1);
        if (!onThePlot.contains(from) && !onThePlot.contains(to))
            continue;
        ++plotted.Checked;
        const QRect stretch = QRectF(from, to).normalized().toAlignedRect().adjusted(-1, -1, 1, 1) & shown;
        bool seen = false;
        for (int y = stretch.top(); y <= stretch.bottom() && !seen; ++y)
            for (int x = stretch.left(); x <= stretch.right() && !seen; ++x)
                seen = lineColour(pixels.pixel(x, y));
        if (!seen)
            plotted.Missing.push_back(k);
    }
    return plotted;
}
