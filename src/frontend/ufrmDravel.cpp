/*
 * Connects the main window's controls to their handlers and keeps the workload, n, the iteration
 * count, the chart title and the bottom axis in step. Construction creates the controls, connects
 * them and then fills in the starting choices. After that a change by the user reaches its handler
 * through a guarded signal, and the handler reads the control's text and updates the chart. Enter
 * and Esc take their own path and mostly become button clicks.
 */
#include "frontend/ufrmDravel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include "burn/BurnRun.h"
#include "burn/Workloads.h"
#include "chart/TChart.h"
#include "common/Conversion.h"
#include "common/Version.h"
#include "frontend/LocaleFormat.h"
#include "frontend/TApplication.h"
#include "frontend/ufrmDravelEngine.h"
#include "platform/Process.h"

namespace vornex {

namespace {

std::string Text(const QComboBox* combo)
{
    return combo->currentText().toStdString();
}

// The focus left a control within the window, not the window itself.
bool LeftForAnotherControl(const QFocusEvent* event)
{
    // Switching to another window or opening a popup also takes the focus away. Counting those
    // would refill the n choices and discard an n the user had typed.
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

} // namespace

TfrmVornex::TfrmVornex(TPlatformClocks& clocks, QWidget* parent)
    : QWidget(parent), FFormatSettings(LocaleFormatSettings())
{
    CreateComponents();
    chartTestTimes->SetFormatSettings(FFormatSettings);
    ConnectEvents();
    move(QGuiApplication::primaryScreen()->availableGeometry().center() - rect().center());
    FormCreate(clocks);
}

void TfrmVornex::FormCreate(TPlatformClocks& clocks)
{
    BurnWatch = std::make_unique<TStopWatch>(clocks);
    // ApplyIterations reads this text below, so the default has to be selected first.
    cboIterations->setCurrentIndex(cboIterations->findText(QString::number(DefaultIterations)));
    FillNChoices();
    // Setting a combo box from the program does not raise the signals connected for it, so the
    // count and the axis are brought up to date by hand.
    ApplyIterations();
    // Appends to the title set earlier, so a second call would add the version twice.
    setWindowTitle(windowTitle() + QStringLiteral(", Version: ") + QString::fromLatin1(VornexVersion));
}

void TfrmVornex::ConnectEvents()
{
    // Wraps a member function so that its exceptions are shown instead of passing into Qt. The
    // lambda takes no arguments, so signals that carry an index or a text fit as well, and having
    // the window as context ends the connection when the window is destroyed.
    const auto on = [this](auto* sender, auto signal, void (TfrmVornex::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    on(btnBurn, &QPushButton::clicked, &TfrmVornex::btnBurnClick);
    on(btnScale, &QPushButton::clicked, &TfrmVornex::btnScaleClick);
    on(BitBtn1, &QPushButton::clicked, &TfrmVornex::BitBtn1Click);
    on(btnSaveGraph, &QPushButton::clicked, &TfrmVornex::btnSaveGraphClick);
    on(btnSaveData, &QPushButton::clicked, &TfrmVornex::btnSaveDataClick);
    on(btnPrint, &QPushButton::clicked, &TfrmVornex::btnPrintClick);
    on(btnStop, &QPushButton::clicked, &TfrmVornex::btnStopClick);
    on(btnSaveJson, &QPushButton::clicked, &TfrmVornex::btnSaveJsonClick);
    on(cboCpus, &QComboBox::currentIndexChanged, &TfrmVornex::cboCpusChange);
    on(cboxSensors, &QCheckBox::toggled, &TfrmVornex::cboxSensorsClick);
    on(cboLength, &QComboBox::currentIndexChanged, &TfrmVornex::cboLengthChange);
    on(FEngineTimer, &QTimer::timeout, &TfrmVornex::EngineTick);
    for (QRadioButton* radio : {rbWhetstone, rbFib, rbPi}) {
        // The clicked signal is not raised by setChecked, so code that checks a radio button
        // itself must call FillNChoices afterwards, as SaveScreenshot does.
        on(radio, &QRadioButton::clicked, &TfrmVornex::rbWhetstoneClick);
        radio->installEventFilter(this);
    }
    // Only the user's typing and choosing count as a change, never the program's own.
    on(cboIterations->lineEdit(), &QLineEdit::textEdited, &TfrmVornex::cboIterationsChange);
    on(cboIterations, &QComboBox::textActivated, &TfrmVornex::cboIterationsChange);
    on(cboN->lineEdit(), &QLineEdit::textEdited, &TfrmVornex::cboNChange);
    on(cboN, &QComboBox::textActivated, &TfrmVornex::cboNChange);
}

bool TfrmVornex::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving a radio button for another control refills the n choices for the checked workload,
    // just as a click on it does. The event is still passed on, so the button handles its own loss
    // of focus.
    if (event->type() == QEvent::FocusOut && LeftForAnotherControl(static_cast<QFocusEvent*>(event)))
        Guarded([this] { rbWhetstoneClick(); });
    return QWidget::eventFilter(watched, event);
}

// Enter presses the focused push button, or else "&Burn!"; Esc presses "E&xit", or stops an
// engine run.
void TfrmVornex::keyPressEvent(QKeyEvent* event)
{
    QWidget* focused = focusWidget();
    // Must come before the switch, where Esc would close the window or end the process in the
    // middle of an engine run.
    if (event->key() == Qt::Key_Escape && EngineRunning()) {
        btnStop->click();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused button that is disabled does not swallow Enter: the key then goes to the burn
        // button, provided that one is enabled.
        if (auto* button = qobject_cast<QPushButton*>(focused); button && button->isEnabled())
            button->click();
        else if (btnBurn->isEnabled())
            btnBurn->click();
        return;
    case Qt::Key_Escape:
        // With a control focused, Esc closes the window through its exit button. With no focused
        // control it goes to FormKeyPress, which halts the process.
        if (focused && focused != this)
            BitBtn1->click();
        else
            FormKeyPress(event);
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void TfrmVornex::FormKeyPress(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        Halt(0);
}

const TWorkload* TfrmVornex::CheckedWorkload() const
{
    if (rbWhetstone->isChecked())
        return &RegisteredWorkload("whetstone");
    if (rbFib->isChecked())
        return &RegisteredWorkload("fibonacci");
    // Also the answer when no radio button is checked, so callers can use the pointer without a
    // null check.
    return &RegisteredWorkload("pi");
}

void TfrmVornex::SetTitle(const std::string& line)
{
    // Add appends a line, so the old title has to be cleared first.
    chartTestTimes->Title().Text().Clear();
    chartTestTimes->Title().Text().Add(QString::fromStdString(line));
}

void TfrmVornex::FillNChoices()
{
    const TWorkload& workload = *CheckedWorkload();
    cboN->clear();
    for (const char* n : workload.NChoices)
        cboN->addItem(QString::fromLatin1(n));
    // Must follow the loop: the first item added to an empty combo box becomes current and would
    // replace this text. Since the text is set by the program, cboNChange does not run and N keeps
    // its value.
    cboN->setEditText(QString::number(workload.DefaultN));
    SetTitle(workload.FixedTitle);
}

void TfrmVornex::rbWhetstoneClick()
{
    FillNChoices();
}

void TfrmVornex::cboNChange()
{
    // Assigned first because the title below is formatted from the new N.
    N = StrToInt(Text(cboN));
    SetTitle(FormatN(CheckedWorkload()->TitlePattern, N, FFormatSettings));
}

void TfrmVornex::ApplyIterations()
{
    IterationCount = StrToInt(Trim(Text(cboIterations)));
    ShowIterationAxis();
}

// The bottom axis ends at the last iteration of the count.
void TfrmVornex::ShowIterationAxis()
{
    TChartAxis& axis = chartTestTimes->BottomAxis();
    axis.SetAutomaticMaximum(false);
    // Iterations are counted from 0, so a count of 100 puts the end of the axis at 99. Widening to
    // 64 bits before subtracting keeps even the lowest 32-bit value from overflowing.
    axis.SetMaximum(static_cast<double>(static_cast<int64_t>(IterationCount) - 1));
}

void TfrmVornex::cboIterationsChange()
{
    ApplyIterations();
}

void TfrmVornex::btnScaleClick()
{
    TChartAxis& axis = chartTestTimes->LeftAxis();
    // The axis itself holds the state that the button toggles, so other code that changes
    // Automatic also changes what the next click does.
    if (axis.Automatic()) {
        axis.SetAutomatic(false);
        axis.SetMinimum(0.0);
    } else {
        axis.SetAutomatic(true);
    }
}

void TfrmVornex::BitBtn1Click()
{
    close();
}

void TfrmVornex::EnableControls(bool enabled)
{
    for (QPushButton* button : {btnBurn, btnScale, btnSaveGraph, btnSaveData, btnPrint})
        button->setEnabled(enabled);
    cboCpus->setEnabled(enabled);
    // Stop takes the opposite state of the other buttons, so it can be pressed just while they are
    // locked.
    btnStop->setEnabled(!enabled);
}

} // namespace vornex
