#pragma once

#include <QWidget>

#include "timedtest/uTALMO_TTest.h"

class QKeyEvent;
class QPlainTextEdit;

namespace vornex {

// The status window of a running test: borderless, on top of every other window, yellow
// text on black. Esc in it ends the process at once.
class TfrmStatus : public QWidget, public TStatusWindow {
    Q_OBJECT

public:
    TfrmStatus();

    void Show() override;
    void AddLine(const std::string& S) override;
    void ClearLines() override;

    QPlainTextEdit* memoStatus;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void memoStatusKeyPress(const QKeyEvent* key);
};

// Makes every test with ShowStatus report in a TfrmStatus. Called at start-up: a static
// registration object would be dropped with its unreferenced object file by the linker.
void InstallStatusWindowFactory();

} // namespace vornex
