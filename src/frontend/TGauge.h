#pragma once

#include <QWidget>

#include "chart/TPacedRepaint.h"

namespace vornex {

// A framed horizontal progress bar, red on white, with its percentage as centred text.
// Changes are painted at most about 30 times a second, so a burn may advance it after every
// iteration.
class TGauge : public QWidget {
    Q_OBJECT

public:
    explicit TGauge(QWidget* parent = nullptr);

    int MinValue() const { return 0; }
    int MaxValue() const { return FMaxValue; }
    // Refuses a maximum below MinValue and then changes nothing.
    void SetMaxValue(int value);
    int Progress() const { return FProgress; }
    // Clamped to MinValue..MaxValue.
    void SetProgress(int value);
    // Whole percent, truncated; 0 when the range is empty.
    int PercentDone() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FMaxValue = 100;
    int FProgress = 0;
    TPacedRepaint FRepaint{[this] { repaint(); }};
};

} // namespace vornex
