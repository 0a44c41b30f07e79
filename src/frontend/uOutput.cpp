/*
 * Builds a fixed-size black tool window with a full-size paint area and a hidden grid, both owned
 * by the window as child widgets. A double click on the paint area leaves the event loop, while
 * Esc in the window ends the process directly.
 */
#include "frontend/uOutput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

#include "frontend/ufrmDravel.h"
#include "platform/Process.h"

namespace vornex {

TfrmOutput::TfrmOutput(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("TALMO Snapsuite Output Window"));
    setFixedSize(993, 696);
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::black));
    setFont(DesignFont());

    PaintBoxOutput = new QWidget(this);
    // Takes the window's size as it is now, so the fixed size must be set before this.
    PaintBoxOutput->setGeometry(rect());
    // The paint area is a plain widget without handlers of its own, so its double clicks are
    // picked up in the window's eventFilter.
    PaintBoxOutput->installEventFilter(this);

    sgridTest = new QTableWidget(1000, 20, this);
    sgridTest->setGeometry(544, 344, 81, 192);
    sgridTest->horizontalHeader()->setDefaultSectionSize(48);
    sgridTest->setColumnWidth(9, 55);
    sgridTest->verticalHeader()->setDefaultSectionSize(16);
    sgridTest->setShowGrid(true);
    sgridTest->setSelectionMode(QAbstractItemView::ContiguousSelection);
    sgridTest->hide();
    FormCreate();
}

void TfrmOutput::FormCreate()
{
    move(15, 2);
}

void TfrmOutput::PaintBoxOutputDblClick()
{
    // Ends the event loop and lets main return normally, unlike the Halt call for Esc.
    QCoreApplication::quit();
}

bool TfrmOutput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PaintBoxOutput && event->type() == QEvent::MouseButtonDblClick)
        PaintBoxOutputDblClick();
    return QWidget::eventFilter(watched, event);
}

void TfrmOutput::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        Halt(0);
    QWidget::keyPressEvent(event);
}

} // namespace vornex
