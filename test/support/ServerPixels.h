#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

// Where a control lies in its window.
inline QRect AreaIn(const QWidget& window, const QWidget* widget)
{
    return {widget->mapTo(&window, QPoint()), widget->size()};
}

// The window's pixels in `area` as the X server holds them, not as a fresh drawing.
inline QImage ServerPixels(const QWidget& window, const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Whether the image has a pixel of this colour at (x, y) or next to it.
inline bool HasNear(const QImage& image, int x, int y, QRgb colour)
{
    for (int ny = std::max(0, y - 1); ny <= std::min(image.height() - 1, y + 1); ++ny) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(ny));
        for (int nx = std::max(0, x - 1); nx <= std::min(image.width() - 1, x + 1); ++nx)
            if (line[nx] == colour)
                return true;
    }
    return false;
}

// Pixels of either image with no pixel of the same colour within one pixel in the other: what
// tells a stale screen from a fresh drawing, allowing for a line that falls a pixel apart.
inline int Unmatched(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int unmatched = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            unmatched += !HasNear(b, x, y, a.pixel(x, y)) + !HasNear(a, x, y, b.pixel(x, y));
    return unmatched;
}
