#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>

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
