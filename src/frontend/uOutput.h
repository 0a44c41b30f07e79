#pragma once

#include <QWidget>

class QTableWidget;

namespace vornex {

// The output window: created hidden at start-up and never shown.
class TfrmOutput : public QWidget {
    Q_OBJECT

public:
    explicit TfrmOutput(QWidget* parent = nullptr);

    QTableWidget* sgridTest;
    QWidget* PaintBoxOutput;

    void PaintBoxOutputDblClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
};

} // namespace vornex
