// The window's engine runs as the X server shows them: every check reads the pixels back from
// the server, what a user sees.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <qcustomplot.h>
#include <set>
#include <vector>

#include "PlottedPoints.h"
#include "ServerPixels.h"
#include "WindowControls.h"
#include "chart/TChart.h"
#include "chart/TTimesPlottable.h"
#include "frontend/TApplication.h"
#include "frontend/TGauge.h"
#include "frontend/ufrmDravel.h"
#include "platform/Cpus.h"

using namespace vornex;

namespace {

// Generous: the machine may be busy with builds, and a sanitised build is slow.
constexpr int DeadlineMs = 120000;
constexpr QRgb Red = qRgb(255, 0, 0);
// The verdict's backgrounds for PASS and UNSTABLE.
constexpr QRgb Green = qRgb(0x1E, 0x7B, 0x1E);
constexpr QRgb Amber = qRgb(0xF0, 0xA0, 0x00);

int Count(const QImage& image, const std::function<bool(QRgb)>& wanted)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += wanted(image.pixel(x, y));
    return count;
}

class EngineOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetErrorSink([this](const QString& message) { errors << message; });
        QComboBox* cpus = Control<QComboBox>(window, "cboCpus");
        cpus->setCurrentIndex(cpus->findText("Every CPU", Qt::MatchStartsWith));
        Control<QRadioButton>(window, "rbFib")->setChecked(true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { SetErrorSink(nullptr); }

    QRect AreaOf(const QWidget* widget) { return AreaIn(window, widget); }

    QImage Screen(const QRect& area) { return ServerPixels(window, area); }

    TChart& Chart() { return *Control<TChart>(window, "chartTestTimes"); }
    QCustomPlot& Plot() { return *Chart().findChild<QCustomPlot*>(); }
    QRect PlotArea() { return Plot().axisRect()->rect().translated(Plot().mapTo(&window, QPoint())); }
    QRect LegendArea() { return Plot().legend->outerRect().translated(Plot().mapTo(&window, QPoint())); }

    void Burn(const char* n, const char* iterations)
    {
        Control<QComboBox>(window, "cboN")->setEditText(n);
        Control<QComboBox>(window, "cboIterations")->setEditText(iterations);
        QTest::mouseClick(Control<QPushButton>(window, "btnBurn"), Qt::LeftButton);
    }

    void WaitForTheEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window.EngineRunning(); }, DeadlineMs));
    }

    // Polls until the screen shows the plot as the chart would draw it now. Only inside the axes:
    // the X server's text is placed up to a pixel away from a fresh drawing's, and a run's many
    // long labels would differ by more than any tolerance for the lines.
    bool ChartOnScreen()
    {
        return QTest::qWaitFor(
            [this] {
                const QRect client(Chart().mapTo(&window, Chart().contentsRect().topLeft()), Chart().ClientSize());
                const QImage screen = Screen(PlotArea());
                const QImage drawn = Chart().Bitmap().copy(PlotArea().translated(-client.topLeft()));
                if (screen.size() != drawn.size())
                    return false;
                int different = 0;
                for (int y = 0; y < screen.height(); ++y)
                    for (int x = 0; x < screen.width(); ++x)
                        different += screen.pixel(x, y) != drawn.pixel(x, y);
                return different <= screen.width() * screen.height() / 200;
            },
            DeadlineMs);
    }

    // The CPUs' lines on the plot, or those drawn in one colour.
    std::vector<const TTimesLine*> Lines(std::optional<QRgb> colour = std::nullopt)
    {
        std::vector<const TTimesLine*> lines;
        for (int i = 0; i < Plot().plottableCount(); ++i)
            if (const auto* line = qobject_cast<const TTimesLine*>(Plot().plottable(i));
                line && line->Times().Count > 0 && (!colour || line->pen().color().rgb() == *colour))
                lines.push_back(line);
        return lines;
    }

    // The length of the runs from now on: "Time per CPU" with a number of seconds, or "Until Stop".
    void ChooseLength(const char* length, const char* seconds = "1")
    {
        QComboBox* choice = Control<QComboBox>(window, "cboLength");
        choice->setCurrentIndex(choice->findText(length));
        Control<QLineEdit>(window, "edLength")->setText(seconds);
        QComboBox* unit = Control<QComboBox>(window, "cboLengthUnit");
        unit->setCurrentIndex(unit->findText("seconds"));
    }

    QRect GaugeBar() { return AreaOf(Control<TGauge>(window, "GaugeProgress")).adjusted(1, 1, -1, -1); }

    // The run ended with a verdict on what ran, in its colour, and every CPU's line lies on the
    // screen from its first iteration to its last.
    void ExpectTheVerdictAndTheWholeRun()
    {
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        const QLabel* label = Control<QLabel>(window, "lblVerdict");
        EXPECT_TRUE(label->text().startsWith("Verdict: PASS") || label->text().startsWith("Verdict: UNSTABLE"))
            << label->text().toStdString();
        const QRgb background = label->palette().color(QPalette::Window).rgb();
        EXPECT_TRUE(background == Green || background == Amber);
        const QImage verdict = Screen(AreaOf(label));
        EXPECT_GT(Count(verdict, [&](QRgb p) { return p == background; }), verdict.width() * verdict.height() / 2);
        ASSERT_TRUE(ChartOnScreen());
        TCpuPlot& cpus = *Chart().Cpus();
        std::set<QRgb> colours;
        for (size_t i = 0; i < cpus.CpuCount(); ++i)
            colours.insert(cpus.LineColour(i)->rgb());
        ASSERT_EQ(Lines().size(), cpus.CpuCount());
        for (const TTimesLine* line : Lines()) {
            EXPECT_GE(Plot().xAxis->range().upper, static_cast<double>(line->Times().Count - 1))
                << "the axis reaches the last iteration";
            const TPlottedPoints plotted = Plotted(*line, [&](QRgb p) { return colours.count(p) > 0; });
            EXPECT_GT(plotted.Checked, 0);
            EXPECT_EQ(plotted.Missing, std::vector<int64_t>{})
                << "iterations whose stretch of a line is not on the screen";
        }
    }

    TPlottedPoints Plotted(const TTimesLine& line, const std::function<bool(QRgb)>& colour)
    {
        const TStridedTimes& times = line.Times();
        return PlottedPoints(
            Plot(), Screen(AreaOf(&Plot())), times.Count, [&](int64_t k) { return times[k]; }, colour);
    }

    TfrmVornex window;
    QStringList errors;
};

TEST_F(EngineOnScreen, AnAllCpuRunIsPaintedWithALineAndALegendEntryPerCpu)
{
    Burn("24", "300");
    WaitForTheEnd();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_TRUE(ChartOnScreen());
    const QImage plot = Screen(PlotArea());
    const QImage legend = Screen(LegendArea());
    // The lines may cover one another; the legend's entries never do.
    TCpuPlot& cpus = *Chart().Cpus();
    std::set<QRgb> colours;
    for (size_t i = 0; i < cpus.CpuCount(); ++i) {
        const QRgb colour = cpus.LineColour(i)->rgb();
        colours.insert(colour);
        EXPECT_GT(Count(legend, [&](QRgb p) { return p == colour; }), 8) << "the legend entry of CPU " << i;
    }
    ASSERT_EQ(Lines().size(), cpus.CpuCount());
    for (const TTimesLine* line : Lines()) {
        const TPlottedPoints plotted = Plotted(*line, [&](QRgb p) { return colours.count(p) > 0; });
        EXPECT_GT(plotted.Checked, 0);
        EXPECT_EQ(plotted.Missing, std::vector<int64_t>{}) << "iterations whose stretch of a line is not on the screen";
    }
    EXPECT_EQ(Count(plot, [](QRgb p) { return p == Red; }), 0) << "no error colour on a sound machine";
    const QImage verdict = Screen(AreaOf(Control<QLabel>(window, "lblVerdict")));
    const QRgb background = Control<QLabel>(window, "lblVerdict")->palette().color(QPalette::Window).rgb();
    EXPECT_NE(background, Red);
    EXPECT_GT(Count(verdict, [&](QRgb p) { return p == background; }), verdict.width() * verdict.height() / 2);
}

TEST_F(EngineOnScreen, AWrongResultIsPaintedInTheErrorColour)
{
    window.InjectFault(TInjectedFault{AllowedCpus().back(), 100});
    Burn("24", "300");
    WaitForTheEnd();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_TRUE(ChartOnScreen());
    const std::vector<const TTimesLine*> failed = Lines(Red);
    ASSERT_EQ(failed.size(), 1u);
    const TPlottedPoints plotted = Plotted(*failed.front(), [](QRgb p) { return p == Red; });
    EXPECT_EQ(failed.front()->Times().Count, 100);
    EXPECT_GT(plotted.Checked, 0);
    EXPECT_EQ(plotted.Missing, std::vector<int64_t>{})
        << "iterations whose stretch of the failed CPU's line is not red";
    EXPECT_GT(Count(Screen(LegendArea()), [](QRgb p) { return p == Red; }), 20) << "its legend entry";
    const QImage verdict = Screen(AreaOf(Control<QLabel>(window, "lblVerdict")));
    EXPECT_GT(Count(verdict, [](QRgb p) { return p == Red; }), verdict.width() * verdict.height() / 2);
}

// The clock's axis appears at the plot's right once the user ticks the box, its labels in the
// clock's orange (smoothed into the white, so any orange tint counts).
TEST_F(EngineOnScreen, TheSensorAxisIsPaintedWhenSwitchedOn)
{
    window.ReadSystemFilesUnder(VORNEX_TEST_DATA "/sysfs/desktop");
    Burn("24", "300");
    WaitForTheEnd();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_TRUE(ChartOnScreen());
    const auto clockPixels = [&] {
        const QRect plot = PlotArea();
        const QRect chart = AreaOf(&Chart());
        const QRect rightOfPlot(plot.right() + 1, plot.top(), chart.right() - plot.right(), plot.height());
        return Count(Screen(rightOfPlot), [](QRgb p) { return qRed(p) - qBlue(p) > 60 && qGreen(p) - qBlue(p) > 20; });
    };
    EXPECT_EQ(clockPixels(), 0);
    QCheckBox* box = Control<QCheckBox>(window, "cboxSensors");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return clockPixels() > 20; }, DeadlineMs)) << "the clock axis's labels";
}

// The workers burn every CPU while the window's thread goes on painting what they publish.
TEST_F(EngineOnScreen, TheScreenFollowsTheRunWhileEveryCpuBurns)
{
    const QRect inner = AreaOf(Control<TGauge>(window, "GaugeProgress")).adjusted(1, 1, -1, -1);
    std::set<int> gaugeWidths;
    QImage lastPlot;
    int plotChanges = 0;
    QTimer sampling;
    sampling.callOnTimeout([&] {
        if (!window.EngineRunning())
            return;
        const QImage bar = Screen(QRect(inner.left(), inner.center().y(), inner.width(), 1));
        gaugeWidths.insert(Count(bar, [](QRgb p) { return p == Red; }));
        const QImage plot = Screen(PlotArea());
        plotChanges += plot != lastPlot;
        lastPlot = plot;
        if (gaugeWidths.size() >= 4 && plotChanges >= 4)
            Control<QPushButton>(window, "btnStop")->click();
    });
    sampling.start(50);
    Burn("27", "100000");
    WaitForTheEnd();
    gaugeWidths.erase(0);
    EXPECT_GE(gaugeWidths.size(), 3u) << "the gauge moved on the screen";
    EXPECT_GE(plotChanges, 4) << "the lines grew on the screen";
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A timed run ends by itself once its time is over: the gauge full, the verdict on what ran, and
// the axis grown to every iteration it burned, however many the iteration count says.
TEST_F(EngineOnScreen, ATimedRunEndsWithItsVerdictAndTheWholeRunOnTheChart)
{
    ChooseLength("Time per CPU", "1");
    Burn("27", "5");
    WaitForTheEnd();
    ExpectTheVerdictAndTheWholeRun();
    EXPECT_GT(Chart().Cpus()->Shown(0), 5) << "the iteration count does not limit a timed run";
    const QRect bar = GaugeBar();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Count(Screen(QRect(bar.left(), bar.top(), bar.width(), 1)), [](QRgb p) { return p == Red; })
                == bar.width();
        },
        DeadlineMs))
        << "the gauge full";
}

// A run until Stop tells the time it has burned instead of a share, and Stop ends it with the
// verdict on what ran: the stop was its planned end.
TEST_F(EngineOnScreen, ARunUntilStopEndsAtStopWithItsVerdictAndTheWholeRunOnTheChart)
{
    ChooseLength("Until Stop");
    Burn("27", "5");
    TGauge* gauge = Control<TGauge>(window, "GaugeProgress");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return gauge->Caption().startsWith("Burning until Stop: 0:00:")
                && gauge->Caption() != "Burning until Stop: 0:00:00" && Chart().Cpus()->Shown(0) > 5
                && Chart().Cpus()->Shown(Chart().Cpus()->CpuCount() - 1) > 5;
        },
        DeadlineMs))
        << gauge->Caption().toStdString();
    EXPECT_EQ(Count(Screen(GaugeBar()), [](QRgb p) { return p == Red; }), 0) << "no share of an unknown end";
    EXPECT_TRUE(window.EngineRunning()) << "nothing but Stop ends it";
    Control<QPushButton>(window, "btnStop")->click();
    WaitForTheEnd();
    ExpectTheVerdictAndTheWholeRun();
    EXPECT_TRUE(gauge->Caption().startsWith("Burned 0:00:")) << gauge->Caption().toStdString();
}

} // namespace
