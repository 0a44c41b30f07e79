/*
 * Draws a progress bar from a maximum, a progress value and an optional caption. The setters keep
 * progress between the minimum and the maximum, and ask for a paced repaint only when a stored
 * value changes.
 */
#include "frontend/TGauge.h"

#include <QPainter>
#include <algorithm>
#include <climits>

#include "common/Exceptions.h"

namespace vornex {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::SetMaxValue(int value)
{
    if (value < MinValue())
        throw EInvalidOperation(QString::asprintf("Value must be between %d and %d", 1, INT_MAX).toStdString());
    if (value == FMaxValue)
        return;
    FMaxValue = value;
    // Lowering the maximum pulls progress down with it: progress 80 under a new maximum of 50
    // becomes 50.
    FProgress = std::min(FProgress, FMaxValue);
    FRepaint.Request();
}

void TGauge::SetProgress(int value)
{
    value = std::clamp(value, MinValue(), FMaxValue);
    if (value == FProgress)
        return;
    FProgress = value;
    FRepaint.Request();
}

void TGauge::SetCaption(const QString& caption)
{
    if (caption == FCaption)
        return;
    FCaption = caption;
    FRepaint.Request();
}

int TGauge::PercentDone() const
{
    const long long range = static_cast<long long>(FMaxValue) - MinValue();
    if (range == 0)
        return 0;
    // The 64-bit operands keep the multiplication by 100 from overflowing for large progress
    // values. 2 of 3 gives 200 / 3, so 66 percent.
    return static_cast<int>((static_cast<long long>(FProgress) - MinValue()) * 100 / range);
}

QSize TGauge::sizeHint() const
{
    return {200, 17};
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // One pixel is left free on each side, where the black fill stays visible as the frame.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(rect(), Qt::black);
    painter.fillRect(inner, Qt::white);
    const long long range = static_cast<long long>(FMaxValue) - MinValue();
    if (range > 0) {
        const long long done = static_cast<long long>(FProgress) - MinValue();
        // At the hinted width of 200 the inner width is 198, so 50 of 100 fills 99 pixels.
        // Multiplying before dividing keeps the fraction that an integer division would drop.
        const int width = static_cast<int>(inner.width() * done / range);
        painter.fillRect(QRect(inner.topLeft(), QSize(width, inner.height())), Qt::red);
    }
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, FCaption.isEmpty() ? QStringLiteral("%1%").arg(PercentDone()) : FCaption);
}

} // namespace vornex
