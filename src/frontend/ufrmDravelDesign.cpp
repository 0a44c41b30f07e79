// The window's controls, as laid out at design time.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QValidator>
#include <algorithm>

#include "burn/Workloads.h"
#include "chart/TChart.h"
#include "frontend/CpuTableModel.h"
#include "frontend/TGauge.h"
#include "frontend/ufrmDravel.h"
#include "platform/Cpus.h"

namespace vornex {

namespace {

// The CPU table's height at the right of the design, and the least it is given under it.
constexpr int TableHeight = 184;
constexpr int MinTableHeight = 68;
constexpr int ErrorListHeight = 76;

// Limits what the user types to three characters while the program may still set a longer
// text, and the user may still shorten one.
class TTypedLengthValidator : public QValidator {
public:
    TTypedLengthValidator(QLineEdit* edit, int maxLength) : QValidator(edit), FEdit(edit), FMaxLength(maxLength) {}

    State validate(QString& input, int&) const override
    {
        return input.size() <= FMaxLength || input.size() < FEdit->text().size() ? Acceptable : Invalid;
    }

private:
    QLineEdit* FEdit;
    int FMaxLength;
};

template <class T>
T* Place(T* control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
    return control;
}

QComboBox* ComboBox(QWidget* parent, const QStringList& items)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->lineEdit()->setCompleter(nullptr);
    combo->lineEdit()->setValidator(new TTypedLengthValidator(combo->lineEdit(), 3));
    combo->addItems(items);
    return combo;
}

QLineEdit* Edit(QWidget* parent, const QString& text, bool readOnly)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(readOnly);
    return edit;
}

// The caption was sized for a face that the substitute only approximates: the label grows to
// its caption, to the left only where the control it names leaves no room.
void FitCaption(QLabel* label, const QWidget* control)
{
    // The mnemonic's marker is not drawn.
    const QString shown = QString(label->text()).remove(QLatin1Char('&'));
    const int width = std::max(label->width(), label->fontMetrics().horizontalAdvance(shown));
    const int left = std::min(label->x(), control->x() - width);
    label->setGeometry(left, label->y(), width, label->height());
}

// A new caption keeps its left edge clear of the original controls: the control it names gives
// up the width the caption needs.
void FitCaptionBefore(QLabel* label, QWidget* control)
{
    const QString shown = QString(label->text()).remove(QLatin1Char('&'));
    const int width = std::max(label->width(), label->fontMetrics().horizontalAdvance(shown));
    label->resize(width, label->height());
    const int left = std::max(control->x(), label->x() + width + 3);
    control->setGeometry(left, control->y(), control->x() + control->width() - left, control->height());
}

// Two images: the normal one and the one shown while the button is disabled.
QIcon ExitGlyph()
{
    QIcon icon;
    for (const auto& [mode, colour] :
         {std::pair{QIcon::Normal, QColor(Qt::darkRed)}, std::pair{QIcon::Disabled, QColor(Qt::gray)}}) {
        QPixmap image(16, 16);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(QPen(colour, 2));
        painter.drawRect(3, 2, 8, 12);
        painter.drawLine(8, 8, 15, 8);
        painter.drawLine(12, 5, 15, 8);
        painter.drawLine(12, 11, 15, 8);
        icon.addPixmap(image, mode);
    }
    return icon;
}

QRect AvailableGeometry(const QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

} // namespace

// The captions were sized for a narrow sans-serif face; a wide fallback would clip them.
QFont DesignFont()
{
    const QString family = QStringLiteral("MS Sans Serif");
    QFont::insertSubstitutions(
        family, {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed")});
    QFont font(family);
    font.setPixelSize(11);
    return font;
}

void TfrmVornex::CreateComponents()
{
    setWindowTitle(QStringLiteral("Vornex"));
    // Without the customising hint the window manager is asked for a maximise box, which a
    // window of fixed size has no use for.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(DesignWidth, DesignHeight);
    setFont(DesignFont());

    Panel1 = Place(new QFrame(this), 192, 3, 281, 33);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    GaugeProgress = Place(new TGauge(this), 0, 374, 642, 17);
    btnBurn = Place(new QPushButton(QStringLiteral("&Burn!"), this), 8, 7, 49, 25);
    lblIterations = Place(new QLabel(QStringLiteral("Iterations:"), this), 65, 12, 46, 13);
    cboIterations = Place(ComboBox(this,
                                   {"5", "10", "15", "20", "25", "50", "100", "200", "300", "400", "500", "1000",
                                    "2000", "5000", "10000", "20000", "50000", "100000"}),
                          113, 10, 65, 21);
    rbWhetstone = Place(new QRadioButton(QStringLiteral("Whetstone"), this), 208, 11, 81, 17);
    rbWhetstone->setChecked(true);
    rbFib = Place(new QRadioButton(QStringLiteral("Fibonacci"), this), 296, 11, 73, 17);
    rbPi = Place(new QRadioButton(QStringLiteral("Calulate Pi"), this), 384, 11, 81, 17);
    lblN = Place(new QLabel(QStringLiteral("n:"), this), 484, 15, 9, 13);
    cboN = Place(ComboBox(this, {}), 499, 10, 65, 21);
    BitBtn1 = Place(new QPushButton(ExitGlyph(), QStringLiteral("E&xit"), this), 582, 7, 49, 25);
    chartTestTimes = Place(new TChart(this), 0, 39, 641, 274);
    Series1 = &chartTestTimes->Series(0);
    edBandwidth = Place(Edit(this, QStringLiteral("Avg"), true), 51, 314, 129, 21);
    edMinMax = Place(Edit(this, QStringLiteral("Min/Max"), true), 182, 314, 233, 21);
    edTotalTime = Place(Edit(this, QStringLiteral("Total time"), false), 417, 314, 157, 21);
    btnSaveGraph = Place(new QPushButton(QStringLiteral("Save &Graph"), this), 8, 344, 73, 25);
    btnSaveData = Place(new QPushButton(QStringLiteral("&Save Data"), this), 89, 344, 72, 25);
    btnPrint = Place(new QPushButton(QStringLiteral("&Print"), this), 168, 344, 57, 25);
    cboxGraphRealTime = Place(new QCheckBox(QStringLiteral("Graph Real Time"), this), 462, 348, 107, 17);
    cboxGraphRealTime->setChecked(true);
    btnScale = Place(new QPushButton(QStringLiteral("Scale"), this), 585, 343, 49, 26);
    btnScale->setEnabled(false);
    FitCaption(lblIterations, cboIterations);
    FitCaption(lblN, cboN);
    CreateEngineComponents();
    NameControls();
    SetTabOrder();
}

// The CPU choice and Stop fill the gap in the bottom row; what only an engine run shows lies in a
// panel to the right, for which the window grows once a choice other than the first is made.
void TfrmVornex::CreateEngineComponents()
{
    CreateCpuChoice();
    // The table is placed before it is given its columns: a hidden header stretches its CPU
    // column to the width it has then.
    CreateEnginePanel();
    PlaceEnginePanel({EnginePanelLeft, 0}, EnginePanelWidth, TableHeight);
    lblVerdict->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblVerdict->setAlignment(Qt::AlignCenter);
    lblVerdict->setAutoFillBackground(true);
    lblVerdict->setWordWrap(true);
    SetUpCpuTable();
    btnSaveJson->setEnabled(false);
    FEngineTimer = new QTimer(this);
    FEngineTimer->setInterval(EngineTickMs);
    ShowEnginePanel(false);
}

void TfrmVornex::CreateCpuChoice()
{
    lblCpus = Place(new QLabel(QStringLiteral("&CPUs:"), this), 233, 350, 28, 13);
    cboCpus = Place(new QComboBox(this), 263, 346, 122, 21);
    lblCpus->setBuddy(cboCpus);
    FitCaptionBefore(lblCpus, cboCpus);
    cboCpus->addItem(QStringLiteral("This thread"), ThisThread);
    cboCpus->addItem(QStringLiteral("Every CPU (%1)").arg(AllowedCpus().size()), EveryCpu);
    cboCpus->addItem(QStringLiteral("One CPU at a time"), OneCpuAtATime);
    for (const int cpu : AllowedCpus())
        cboCpus->addItem(QStringLiteral("CPU %1").arg(cpu), cpu);
    btnStop = Place(new QPushButton(QStringLiteral("S&top"), this), 392, 344, 57, 25);
    btnStop->setEnabled(false);
}

void TfrmVornex::CreateEnginePanel()
{
    lblVerdict = new QLabel(this);
    tblCpus = new QTableView(this);
    lblSensors = new QLabel(this);
    lblErrors = new QLabel(QStringLiteral("Wrong results:"), this);
    lstErrors = new QListWidget(this);
    btnSaveJson = new QPushButton(QStringLiteral("Save &JSON"), this);
    cboxSensors = new QCheckBox(QStringLiteral("C&lock and temperature on the chart"), this);
    lblKernel = new QLabel(QStringLiteral("&Kernel:"), this);
    cboKernel = new QComboBox(this);
    lblKernel->setBuddy(cboKernel);
    cboKernel->addItem(QStringLiteral("Workload above"), QString());
    for (const TWorkload* workload : Workloads())
        if (IsSeeded(*workload))
            cboKernel->addItem(QString::fromUtf8(workload->Name), QString::fromUtf8(workload->Name));
    CreateLengthChoice();
}

void TfrmVornex::SetUpCpuTable()
{
    FCpuTable = new TCpuTableModel(this);
    FCpuTable->SetFormatSettings(FFormatSettings);
    auto* sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(FCpuTable);
    sorted->setSortRole(Qt::UserRole);
    tblCpus->setModel(sorted);
    tblCpus->setSortingEnabled(true);
    tblCpus->sortByColumn(TCpuTableModel::ColCpu, Qt::AscendingOrder);
    tblCpus->verticalHeader()->hide();
    tblCpus->verticalHeader()->setDefaultSectionSize(16);
    // Every figure whole, whatever the font; the CPU column takes the room left.
    tblCpus->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblCpus->horizontalHeader()->setSectionResizeMode(TCpuTableModel::ColCpu, QHeaderView::Stretch);
    tblCpus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblCpus->setSelectionBehavior(QAbstractItemView::SelectRows);
    ShowSensorColumns(false);
}

void TfrmVornex::ShowEnginePanel(bool visible)
{
    for (QWidget* control : std::initializer_list<QWidget*>{lblVerdict, tblCpus, lblSensors, lblErrors, lstErrors,
                                                            btnSaveJson, cboxSensors, lblKernel, cboKernel, lblLength,
                                                            cboLength, edLength, cboLengthUnit})
        control->setVisible(visible);
    if (!visible) {
        setFixedSize(DesignWidth, DesignHeight);
        return;
    }
    FitEnginePanel();
    MoveOntoScreen();
}

// The panel goes under the design where the screen is too narrow for the window to hold it at the
// right, its table as high as the screen leaves room for: the verdict and the table must be seen
// without moving the window.
void TfrmVornex::FitEnginePanel()
{
    const QRect screen = AvailableGeometry(*this);
    const QSize frame = frameGeometry().size() - size();
    if (WideWidth + frame.width() <= screen.width()) {
        PlaceEnginePanel({EnginePanelLeft, 0}, EnginePanelWidth, TableHeight);
        setFixedSize(WideWidth, DesignHeight);
        return;
    }
    // Placed with no table first, to learn what the other rows take.
    const QPoint under(PanelMargin, DesignHeight);
    const int width = DesignWidth - 2 * PanelMargin;
    const int room = screen.height() - frame.height() - DesignHeight - PlaceEnginePanel(under, width, 0);
    const int table = std::clamp(room, MinTableHeight, TableHeight);
    setFixedSize(DesignWidth, DesignHeight + PlaceEnginePanel(under, width, table));
}

// The panel's rows from its top left corner down, as the window's first multi-CPU design had
// them at the right; returns the panel's height, a margin under its bottom row included.
int TfrmVornex::PlaceEnginePanel(QPoint origin, int width, int tableHeight)
{
    const int left = origin.x();
    int top = origin.y() + 7;
    lblVerdict->setGeometry(left, top, width, 25);
    top += 32;
    tblCpus->setGeometry(left, top, width, tableHeight);
    top += tableHeight + 3;
    lblSensors->setGeometry(left, top, width, 13);
    top += 18;
    // The length's row ends where the kernel's does, above it.
    const int lengthLeft = PlaceLengthChoice(top, left + width);
    lblErrors->setGeometry(left, top + 8, lengthLeft - PanelMargin - left, 13);
    top += 23;
    lstErrors->setGeometry(left, top, width, ErrorListHeight);
    top += ErrorListHeight + 9;
    btnSaveJson->setGeometry(left, top, 73, 25);
    cboxSensors->setGeometry(left + 81, top + 4, 240, 17);
    cboKernel->setGeometry(left + width - 140, top + 2, 140, 21);
    lblKernel->setGeometry(left + width - 190, top + 6, 46, 13);
    FitCaptionBefore(lblKernel, cboKernel);
    return top + 25 + PanelMargin - origin.y();
}

// A grown window, frame included, moves back onto the screen where it passed an edge.
void TfrmVornex::MoveOntoScreen()
{
    const QRect screen = AvailableGeometry(*this);
    QRect frame = frameGeometry();
    frame.moveRight(std::min(frame.right(), screen.right()));
    frame.moveBottom(std::min(frame.bottom(), screen.bottom()));
    frame.moveLeft(std::max(frame.left(), screen.left()));
    frame.moveTop(std::max(frame.top(), screen.top()));
    move(frame.topLeft());
}

void TfrmVornex::NameControls()
{
    const std::pair<QWidget*, const char*> controls[] = {{GaugeProgress, "GaugeProgress"},
                                                         {btnBurn, "btnBurn"},
                                                         {edBandwidth, "edBandwidth"},
                                                         {edTotalTime, "edTotalTime"},
                                                         {chartTestTimes, "chartTestTimes"},
                                                         {lblIterations, "lblIterations"},
                                                         {cboIterations, "cboIterations"},
                                                         {cboxGraphRealTime, "cboxGraphRealTime"},
                                                         {edMinMax, "edMinMax"},
                                                         {btnScale, "btnScale"},
                                                         {lblN, "lblN"},
                                                         {cboN, "cboN"},
                                                         {rbFib, "rbFib"},
                                                         {rbWhetstone, "rbWhetstone"},
                                                         {rbPi, "rbPi"},
                                                         {BitBtn1, "BitBtn1"},
                                                         {btnSaveGraph, "btnSaveGraph"},
                                                         {btnSaveData, "btnSaveData"},
                                                         {Panel1, "Panel1"},
                                                         {btnPrint, "btnPrint"},
                                                         {lblCpus, "lblCpus"},
                                                         {cboCpus, "cboCpus"},
                                                         {lblKernel, "lblKernel"},
                                                         {cboKernel, "cboKernel"},
                                                         {lblLength, "lblLength"},
                                                         {cboLength, "cboLength"},
                                                         {edLength, "edLength"},
                                                         {cboLengthUnit, "cboLengthUnit"},
                                                         {btnStop, "btnStop"},
                                                         {lblVerdict, "lblVerdict"},
                                                         {tblCpus, "tblCpus"},
                                                         {lblErrors, "lblErrors"},
                                                         {lstErrors, "lstErrors"},
                                                         {btnSaveJson, "btnSaveJson"},
                                                         {cboxSensors, "cboxSensors"},
                                                         {lblSensors, "lblSensors"}};
    for (const auto& [control, name] : controls)
        control->setObjectName(QString::fromLatin1(name));
}

void TfrmVornex::SetTabOrder()
{
    Panel1->setFocusPolicy(Qt::NoFocus);
    chartTestTimes->setFocusPolicy(Qt::TabFocus);
    const QList<QWidget*> order
        = {btnBurn,       edBandwidth, edTotalTime, chartTestTimes, cboIterations, cboxGraphRealTime, edMinMax,
           btnScale,      cboN,        rbFib,       rbWhetstone,    rbPi,          BitBtn1,           btnSaveGraph,
           btnSaveData,   btnPrint,    cboCpus,     btnStop,        tblCpus,       cboLength,         edLength,
           cboLengthUnit, lstErrors,   btnSaveJson, cboxSensors,    cboKernel};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

} // namespace vornex
