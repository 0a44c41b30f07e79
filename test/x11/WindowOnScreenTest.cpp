// The main window as the X server shows it: every check reads the pixels back from the
// server, which is what a user sees, never a fresh rendering of the widgets alone.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcustomplot.h>
#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <set>

#include "PlottedPoints.h"
#include "ServerPixels.h"
#include "WindowControls.h"
#include "chart/TChart.h"
#include "frontend/TApplication.h"
#include "frontend/TGauge.h"
#include "frontend/ufrmDravel.h"

using namespace vornex;

namespace {

// Generous: the machine may be busy with builds, and a sanitised build is slow.
constexpr int DeadlineMs = 30000;
constexpr int UserPauseMs = 200;
constexpr QRgb Red = qRgb(255, 0, 0);
constexpr QRgb Silver = qRgb(0xC0, 0xC0, 0xC0);
constexpr QRgb White = qRgb(255, 255, 255);
constexpr QRgb Black = qRgb(0, 0, 0);
constexpr QRgb Green = qRgb(0, 255, 0);

int Count(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& wanted)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += wanted(image.pixel(x, y));
    return count;
}

class WindowOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetErrorSink([this](const QString& message) { errors << message; });
        Control<QRadioButton>(window, "rbFib")->setChecked(true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { SetErrorSink(nullptr); }

    QCustomPlot& Plot() { return *Control<TChart>(window, "chartTestTimes")->findChild<QCustomPlot*>(); }

    QRect AreaOf(const QWidget* widget) { return AreaIn(window, widget); }

    QImage Screen(const QRect& area) { return ServerPixels(window, area); }
    QImage Screen() { return Screen(window.rect()); }

    // The chart's plot area, where the grid and the line are drawn, in window coordinates.
    QRect PlotArea() { return Plot().axisRect()->rect().translated(Plot().mapTo(&window, QPoint())); }

    // As a user burns: a pause longer than a frame after the last change, so the chart's own
    // redraw is due as the run starts, and a mouse click, whose repaints are pending then too.
    void Burn(int n, const QString& iterations)
    {
        Control<QComboBox>(window, "cboN")->setEditText(QString::number(n));
        Control<QComboBox>(window, "cboIterations")->setEditText(iterations);
        QTest::qWait(UserPauseMs);
        QTest::mouseClick(Control<QPushButton>(window, "btnBurn"), Qt::LeftButton);
    }

    // The controls whose pixels on the screen are not what they would draw now; the screen
    // may keep a caret of its own, and the chart's line may fall a pixel apart where the
    // screen's buffer and a fresh drawing round differently.
    QStringList Stale()
    {
        QStringList stale;
        const std::pair<const char*, QWidget*> controls[] = {{"gauge", Control<TGauge>(window, "GaugeProgress")},
                                                             {"average", Control<QLineEdit>(window, "edBandwidth")},
                                                             {"total", Control<QLineEdit>(window, "edTotalTime")},
                                                             {"min/max", Control<QLineEdit>(window, "edMinMax")},
                                                             {"Burn!", Control<QPushButton>(window, "btnBurn")},
                                                             {"Scale", Control<QPushButton>(window, "btnScale")}};
        for (const auto& [name, control] : controls) {
            const QImage drawn = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (Unmatched(Screen(AreaOf(control)), drawn) > drawn.width() * drawn.height() / 50)
                stale << name;
        }
        TChart& chart = *Control<TChart>(window, "chartTestTimes");
        const QRect client(chart.mapTo(&window, chart.contentsRect().topLeft()), chart.ClientSize());
        const QImage bitmap = chart.Bitmap();
        if (Unmatched(Screen(client), bitmap) > bitmap.width() * bitmap.height() / 200)
            stale << "chart";
        return stale;
    }

    // Polls until the whole window shows its present state; names what still does not.
    std::string StaleAfterWaiting()
    {
        if (QTest::qWaitFor([this] { return Stale().isEmpty(); }, DeadlineMs))
            return {};
        return Stale().join(", ").toStdString();
    }

    // Horizontal grid lines across the plot on the screen.
    int GridLines()
    {
        const QRect plot = PlotArea();
        const QImage screen = Screen(plot);
        int lines = 0;
        for (int y = 0; y < screen.height(); ++y)
            lines += Count(screen, QRect(0, y, screen.width(), 1), [](QRgb p) { return p == Silver; })
                > screen.width() * 6 / 10;
        return lines;
    }

    // The left axis labels on the screen, one image each, cut at their ticks' heights.
    std::vector<QImage> LabelImages(int shift)
    {
        QCPAxis& axis = *Plot().yAxis;
        const QFontMetrics metrics(axis.tickLabelFont());
        int widest = 0;
        for (const QString& label : axis.tickVectorLabels())
            widest = std::max(widest, metrics.horizontalAdvance(label));
        const QPoint origin = Plot().mapTo(&window, QPoint());
        const int right = origin.x() + Plot().axisRect()->left() - axis.tickLabelPadding();
        const int half = metrics.height() / 2;
        std::vector<QImage> images;
        for (double tick : axis.tickVector()) {
            const int y = origin.y() + qRound(axis.coordToPixel(tick)) + shift;
            images.push_back(Screen(QRect(right - widest - 1, y - half, widest + 2, 2 * half)));
        }
        return images;
    }

    // Pairs of ticks whose labels look the same on the screen, allowing for a label drawn a
    // pixel higher or lower than another; a tick without a label counts as one such pair.
    int SameLookingLabels()
    {
        const std::vector<QImage> at = LabelImages(0);
        int same = 0;
        for (const QImage& label : at)
            same += Count(label, label.rect(), [](QRgb p) { return qGray(p) < 128; }) == 0;
        for (int shift : {-1, 0, 1}) {
            const std::vector<QImage> shifted = LabelImages(shift);
            for (size_t i = 0; i < at.size(); ++i)
                for (size_t j = i + 1; j < at.size(); ++j)
                    same += at[i] == shifted[j];
        }
        return same;
    }

    TfrmVornex window;
    QStringList errors;
};

TEST_F(WindowOnScreen, AShortRunIsPaintedAtItsEndWithoutFurtherInput)
{
    Burn(20, "50");
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(window.Series1->Count(), 50);
    EXPECT_EQ(StaleAfterWaiting(), "");
    const QImage gauge = Screen(AreaOf(Control<TGauge>(window, "GaugeProgress")));
    EXPECT_GT(Count(gauge, gauge.rect(), [](QRgb p) { return p == Red; }), gauge.width() * gauge.height() / 2)
        << "a full gauge";
    const TPlottedPoints line = PlottedPoints(
        Plot(), Screen(AreaOf(&Plot())), window.Series1->Count(),
        [this](int64_t k) { return window.Series1->YValue(k); }, [](QRgb p) { return p == Red; });
    EXPECT_GT(line.Checked, 0);
    EXPECT_EQ(line.Missing, std::vector<int64_t>{}) << "iterations whose stretch of the line is not on the screen";
}

// Samples the screen while a run of about a second goes on.
class DuringARun {
public:
    DuringARun(std::function<void()> sample)
    {
        FTimer.callOnTimeout(std::move(sample));
        FTimer.start(20);
    }

private:
    QTimer FTimer;
};

TEST_F(WindowOnScreen, TheGaugeMovesOnTheScreenDuringARun)
{
    const QRect inner = AreaOf(Control<TGauge>(window, "GaugeProgress")).adjusted(1, 1, -1, -1);
    std::set<int> widthsWhileRunning;
    const int iterations = 100;
    DuringARun sampling([&] {
        const int progress = Control<TGauge>(window, "GaugeProgress")->Progress();
        if (progress == 0 || progress == iterations)
            return;
        const QImage bar = Screen(QRect(inner.left(), inner.center().y(), inner.width(), 1));
        widthsWhileRunning.insert(Count(bar, bar.rect(), [](QRgb p) { return p == Red; }));
    });
    Burn(32, QString::number(iterations));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    widthsWhileRunning.erase(0);
    widthsWhileRunning.erase(inner.width());
    EXPECT_GE(widthsWhileRunning.size(), 2u) << "partial bars seen on the screen while the run went on";
}

// The run goes on until the window was seen repainted, or for the deadline: however busy the
// machine, the uncovered window is looked at while iterations still follow one another.
TEST_F(WindowOnScreen, AnExposeDuringARunIsRepaintedAtOnce)
{
    QWidget cover(nullptr, Qt::FramelessWindowHint);
    cover.setGeometry(window.geometry());
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(QColor(Green)));
    enum { Waiting, Covering, Uncovered, Repainted } stage = Waiting;
    // Short iterations: most of the time between them the window takes no paint at all.
    const int iterations = 1000000;
    QElapsedTimer running;
    DuringARun sampling([&] {
        const int progress = Control<TGauge>(window, "GaugeProgress")->Progress();
        if (progress == 0 || progress == iterations)
            return;
        if (!running.isValid())
            running.start();
        if (stage == Repainted || running.hasExpired(DeadlineMs)) {
            Control<QPushButton>(window, "btnStop")->click();
            return;
        }
        const QImage screen = Screen();
        const int green = Count(screen, screen.rect(), [](QRgb p) { return p == Green; });
        switch (stage) {
        case Waiting:
            cover.show();
            stage = Covering;
            break;
        case Covering:
            if (green > screen.width() * screen.height() * 9 / 10) {
                cover.hide();
                stage = Uncovered;
            }
            break;
        case Uncovered: {
            const QRect plot = PlotArea();
            const int white = Count(screen, plot, [](QRgb p) { return p == White; });
            const int black = Count(screen, screen.rect(), [](QRgb p) { return p == Black; });
            if (green == 0 && white > plot.width() * plot.height() / 2 && black < screen.width() * screen.height() / 10)
                stage = Repainted;
            break;
        }
        case Repainted: break;
        }
    });
    Burn(25, QString::number(iterations));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(stage, Repainted) << "0 waiting, 1 covering, 2 uncovered but not repainted during the run";
}

TEST_F(WindowOnScreen, AFailedRunLeavesASaneLeftAxis)
{
    Burn(20, "50");
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // One failure before the first iteration, one in it.
    const struct {
        const char* workload;
        int n;
        const char* iterations;
        const char* message;
    } failures[]
        = {{"rbFib", 20, "-1", "Value must be between 1 and 2147483647"}, {"rbPi", -1, "5", "Range check error"}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.message);
        errors.clear();
        Control<QRadioButton>(window, failure.workload)->setChecked(true);
        Burn(failure.n, failure.iterations);
        EXPECT_EQ(errors, QStringList{failure.message});
        EXPECT_EQ(StaleAfterWaiting(), "");
        EXPECT_GE(GridLines(), 2);
        EXPECT_LE(GridLines(), 12);
        EXPECT_EQ(SameLookingLabels(), 0);
    }
}

TEST_F(WindowOnScreen, ShortIterationsGetDistinctLeftAxisLabels)
{
    for (int n : {20, 25}) {
        SCOPED_TRACE(n);
        Burn(n, "50");
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_EQ(StaleAfterWaiting(), "");
        const QVector<QString> labels = Plot().yAxis->tickVectorLabels();
        EXPECT_GE(labels.size(), 3);
        EXPECT_EQ(std::set<QString>(labels.cbegin(), labels.cend()).size(), static_cast<size_t>(labels.size()))
            << labels.toList().join(' ').toStdString();
        EXPECT_EQ(SameLookingLabels(), 0) << labels.toList().join(' ').toStdString();
    }
}

// _MOTIF_WM_HINTS as the window manager reads it: flags, functions, decorations.
std::vector<uint32_t> MotifHints(WId window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const char name[] = "_MOTIF_WM_HINTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr), &std::free);
    if (!atom)
        return {};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, static_cast<xcb_window_t>(window), atom->atom, XCB_ATOM_ANY, 0, 5),
            nullptr),
        &std::free);
    if (!property || property->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
    return {values, values + xcb_get_property_value_length(property.get()) / 4};
}

TEST_F(WindowOnScreen, AsksTheWindowManagerForAMinimiseButNoMaximiseBox)
{
    enum : uint32_t { Functions = 1, Decorations = 2 };
    enum : uint32_t { FunctionMaximise = 1 << 4, DecorTitle = 1 << 3, DecorMinimise = 1 << 5, DecorMaximise = 1 << 6 };
    const std::vector<uint32_t> hints = MotifHints(window.winId());
    ASSERT_GE(hints.size(), 3u);
    ASSERT_TRUE(hints[0] & Decorations);
    EXPECT_FALSE(hints[2] & DecorMaximise);
    EXPECT_TRUE(hints[2] & DecorMinimise);
    EXPECT_TRUE(hints[2] & DecorTitle);
    if (hints[0] & Functions) {
        EXPECT_FALSE(hints[1] & FunctionMaximise);
    }
}

} // namespace
