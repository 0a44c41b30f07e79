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
    // Shown in place of the percentage, for a run whose end is not known; empty for the percentage.
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FMaxValue = 100;
    int FProgress = 0;
    QString FCaption;
    TPacedRepaint FRepaint{[this] { repaint(); }};
};

} // namespace vornex
