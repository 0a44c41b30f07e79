/*
 * Request arms a single-shot timer for what is left of the interval since the last repaint ended,
 * and RepaintNow repaints and restarts that count.
 */
#include "chart/TPacedRepaint.h"

#include <algorithm>

namespace vornex {

namespace {

constexpr qint64 MinRepaintIntervalMs = 33;

} // namespace

TPacedRepaint::TPacedRepaint(std::function<void()> repaint) : FRepaint(std::move(repaint))
{
    FTimer.setSingleShot(true);
    FTimer.callOnTimeout([this] { RepaintNow(); });
    FSinceRepaint.start();
}

void TPacedRepaint::Request()
{
    if (FTimer.isActive())
        return;
    // A request 10 ms after a repaint waits 23 ms; one after 50 ms waits 0.
    FTimer.start(static_cast<int>(std::max<qint64>(0, MinRepaintIntervalMs - FSinceRepaint.elapsed())));
}

void TPacedRepaint::RepaintNow()
{
    FTimer.stop();
    FRepaint();
    FSinceRepaint.restart();
}

} // namespace vornex
