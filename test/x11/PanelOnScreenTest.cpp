// The window grown for a multi-CPU run on the X server's screen, whatever its size: every control
// of the panel on the screen, whole, clear of the others and painted. CTest runs this on a
// 1024 x 768 server and on a 1920 x 1080 one (VORNEX_XVFB_SCREEN).
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

#include "ServerPixels.h"
#include "WindowControls.h"
#include "frontend/TApplication.h"
#include "frontend/ufrmDravel.h"
#include "platform/Cpus.h"

using namespace vornex;

namespace {

// Generous: the machine may be busy with builds, and a sanitised build is slow.
constexpr int DeadlineMs = 120000;
constexpr int EveryCpu = -2;
constexpr int ThisThread = -1;
constexpr QSize DesignSize(642, 391);
// The grown window's width with the panel at the right of the design.
constexpr int WideWidth = 1258;

const char* const PanelControls[]
    = {"lblVerdict", "tblCpus",   "lblSensors", "lblErrors", "lstErrors", "btnSaveJson",  "cboxSensors",
       "lblKernel",  "cboKernel", "lblLength",  "cboLength", "edLength",  "cboLengthUnit"};

class PanelOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetErrorSink([this](const QString& message) { errors << message; });
        Control<QRadioButton>(window, "rbFib")->setChecked(true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { SetErrorSink(nullptr); }

    void Choose(int cpuChoice)
    {
        QComboBox* cpus = Control<QComboBox>(window, "cboCpus");
        cpus->setCurrentIndex(cpus->findData(cpuChoice));
    }

    // A run with every line of the panel filled: sensors, so that every column of the table is
    // shown, and a wrong result for the list and the verdict.
    void BurnEveryCpu()
    {
        window.ReadSystemFilesUnder(VORNEX_TEST_DATA "/sysfs/desktop");
        window.InjectFault(TInjectedFault{AllowedCpus().back(), 10});
        Choose(EveryCpu);
        Control<QComboBox>(window, "cboN")->setEditText("20");
        Control<QComboBox>(window, "cboIterations")->setEditText("40");
        QTest::mouseClick(Control<QPushButton>(window, "btnBurn"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window.EngineRunning(); }, DeadlineMs));
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }

    static QRect ScreenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    QRect OnScreen(const QWidget* control) { return {control->mapToGlobal(QPoint()), control->size()}; }

    // The panel's controls whose pixels on the screen are not what they would draw now.
    QStringList Unpainted()
    {
        QStringList unpainted;
        for (const char* name : PanelControls) {
            QWidget* control = Control<QWidget>(window, name);
            const QImage drawn = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (Unmatched(ServerPixels(window, AreaIn(window, control)), drawn) > drawn.width() * drawn.height() / 50)
                unpainted << name;
        }
        return unpainted;
    }

    TfrmVornex window;
    QStringList errors;
};

// What a user came for lies on the screen without moving the window: the verdict, the table with
// every column whole, the wrong results and the panel's buttons, none over another control.
TEST_F(PanelOnScreen, TheGrownWindowShowsThePanelWholeInsideTheScreen)
{
    BurnEveryCpu();
    EXPECT_TRUE(ScreenArea().contains(window.frameGeometry())) << "the window inside the screen";
    const QList<QWidget*> controls = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const char* name : PanelControls) {
        SCOPED_TRACE(name);
        const QWidget* control = Control<QWidget>(window, name);
        ASSERT_TRUE(control->isVisible());
        EXPECT_TRUE(ScreenArea().contains(OnScreen(control)));
        EXPECT_TRUE(window.rect().contains(control->geometry()));
        for (const QWidget* other : controls)
            if (other != control && other->isVisible()) {
                EXPECT_FALSE(other->geometry().intersects(control->geometry())) << other->objectName().toStdString();
            }
    }
    const QLabel* verdict = Control<QLabel>(window, "lblVerdict");
    EXPECT_TRUE(verdict->text().startsWith("Verdict: FAIL")) << verdict->text().toStdString();
    EXPECT_LE(verdict->heightForWidth(verdict->width()), verdict->height()) << "the verdict whole";
    const QTableView* table = Control<QTableView>(window, "tblCpus");
    EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width()) << "every column whole";
    EXPECT_LE(Control<QCheckBox>(window, "cboxSensors")->sizeHint().width(),
              Control<QCheckBox>(window, "cboxSensors")->width());
    for (const char* name : {"lblKernel", "cboKernel", "lblLength", "cboLength", "cboLengthUnit"}) {
        EXPECT_LE(Control<QWidget>(window, name)->sizeHint().width(), Control<QWidget>(window, name)->width()) << name;
    }
    EXPECT_EQ(Control<QListWidget>(window, "lstErrors")->count(), 2) << "the wrong result and its scope";
    EXPECT_TRUE(QTest::qWaitFor([this] { return Unpainted().isEmpty(); }, DeadlineMs))
        << Unpainted().join(", ").toStdString();
    const QImage shown = ServerPixels(window, AreaIn(window, verdict));
    const QRgb failed = verdict->palette().color(QPalette::Window).rgb();
    int inFailColour = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            inFailColour += shown.pixel(x, y) == failed;
    EXPECT_GT(inFailColour, shown.width() * shown.height() / 2) << "the verdict's colour on the screen";
}

// The panel lies at the right of the design where the screen is wide enough for it, else under
// it; either way the design keeps its place, and the first choice gives the design's size back.
TEST_F(PanelOnScreen, ThePanelGoesWhereTheScreenHasRoom)
{
    std::map<QString, QRect> design;
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control->isVisible())
            design[control->objectName()] = control->geometry();
    Choose(EveryCpu);
    const bool wide = ScreenArea().width() >= WideWidth;
    for (const auto& [name, geometry] : design)
        EXPECT_EQ(Control<QWidget>(window, name.toLatin1().constData())->geometry(), geometry) << name.toStdString();
    const QRect table = Control<QTableView>(window, "tblCpus")->geometry();
    if (wide) {
        EXPECT_EQ(window.size(), QSize(WideWidth, DesignSize.height()));
        EXPECT_GE(table.left(), DesignSize.width());
    } else {
        EXPECT_EQ(window.width(), DesignSize.width());
        EXPECT_GE(Control<QLabel>(window, "lblVerdict")->y(), DesignSize.height());
        EXPECT_GE(table.height(), 100) << "rows for a few CPUs";
    }
    EXPECT_TRUE(ScreenArea().contains(window.frameGeometry()));
    Choose(ThisThread);
    EXPECT_EQ(window.size(), DesignSize);
}

} // namespace
