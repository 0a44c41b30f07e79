/*
 * Checks a progress gauge widget from its value rules through its drawn pixels to how often it
 * repaints. Each test builds its own gauge, so no state passes between them. The value tests only
 * call setters and read back the result, while the last test also runs the event loop and watches
 * paints through an event filter. A QApplication must exist before any test runs, because Qt
 * widgets cannot be constructed without one.
 */
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <climits>
#include <gtest/gtest.h>

#include "common/Exceptions.h"
#include "frontend/TGauge.h"

using namespace vornex;

namespace {

TEST(GaugeTest, StartsEmptyOutOfHundred)
{
    TGauge gauge;
    EXPECT_EQ(gauge.MinValue(), 0);
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 0);
    EXPECT_EQ(gauge.PercentDone(), 0);
}

struct TProgressCase {
    const char* Name;
    int MaxValue, Progress;
    int ExpectedProgress, ExpectedPercent;
};

class GaugeProgress : public ::testing::TestWithParam<TProgressCase> {};

TEST_P(GaugeProgress, ClampsAndCountsPercent)
{
    const TProgressCase& c = GetParam();
    TGauge gauge;
    // The maximum goes first because progress is clamped to the range in force; under the default
    // 100, the LargestRange progress would be cut to 100.
    gauge.SetMaxValue(c.MaxValue);
    gauge.SetProgress(c.Progress);
    EXPECT_EQ(gauge.Progress(), c.ExpectedProgress);
    EXPECT_EQ(gauge.PercentDone(), c.ExpectedPercent);
}

// Percent rounds down: 2 of 3 gives 200 / 3 = 66. EmptyRange has no span to divide by and expects
// 0. In LargestRange, progress times 100 would overflow a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Table, GaugeProgress,
    ::testing::Values(TProgressCase{"Inside", 100, 42, 42, 42}, TProgressCase{"Truncated", 3, 2, 2, 66},
                      TProgressCase{"Full", 25, 25, 25, 100}, TProgressCase{"AboveMaximum", 100, 150, 100, 100},
                      TProgressCase{"BelowMinimum", 100, -5, 0, 0}, TProgressCase{"EmptyRange", 0, 7, 0, 0},
                      TProgressCase{"LargestRange", INT_MAX, INT_MAX - 1, INT_MAX - 1, 99}),
    [](const auto& info) { return info.param.Name; });

TEST(GaugeTest, LowerMaximumPullsProgressDown)
{
    TGauge gauge;
    gauge.SetProgress(80);
    gauge.SetMaxValue(50);
    EXPECT_EQ(gauge.Progress(), 50);
    EXPECT_EQ(gauge.PercentDone(), 100);
}

TEST(GaugeTest, MaximumBelowMinimumIsRefused)
{
    TGauge gauge;
    gauge.SetMaxValue(10);
    gauge.SetProgress(4);
    try {
        gauge.SetMaxValue(-1);
        // FAIL returns from the test, so the unchanged-state checks below run only once the
        // exception is caught.
        FAIL() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "Value must be between 1 and 2147483647");
    }
    EXPECT_EQ(gauge.MaxValue(), 10);
    EXPECT_EQ(gauge.Progress(), 4);
}

TEST(GaugeTest, PaintsRedBarOnWhiteInAFrame)
{
    TGauge gauge;
    gauge.resize(200, 17);
    gauge.SetProgress(50);
    const QImage image = gauge.grab().toImage();
    const int middle = image.height() / 2;
    // At 50 percent the bar ends near x = 100, so 20 and 180 lie well clear of both edge and
    // frame. The coordinates assume a device pixel ratio of 1.
    EXPECT_EQ(image.pixel(20, middle), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(180, middle), qRgb(255, 255, 255));
    EXPECT_NE(image.pixel(0, middle), qRgb(255, 255, 255)) << "frame";
    EXPECT_NE(image.pixel(199, middle), qRgb(255, 255, 255)) << "frame";
}

// Counts the gauge's paint events and the progress each one shows.
class TPaintLog : public QObject {
public:
    // The gauge must outlive this log, which keeps a reference to it.
    explicit TPaintLog(TGauge& gauge) : FGauge(gauge) { gauge.installEventFilter(this); }

    int Paints = 0;
    int LastPainted = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++Paints;
            LastPainted = FGauge.Progress();
        }
        // Returning true would swallow the event and the gauge would never paint.
        return false;
    }

private:
    TGauge& FGauge;
};

// A burn advances the gauge and handles events after every iteration; painting each step
// would cost far more than the iteration.
TEST(GaugeTest, StepByStepPaintsAreRationedAndTheLastOneFollows)
{
    TGauge gauge;
    gauge.resize(200, 17);
    gauge.SetMaxValue(1000);
    gauge.show();
    // Handles the paints caused by showing the gauge before the log starts counting.
    QCoreApplication::processEvents();
    TPaintLog log(gauge);
    QElapsedTimer elapsed;
    elapsed.start();
    // A loop lasting 100 ms may paint at most 100 / 25 + 2 = 6 times for its 1000 steps.
    for (int i = 1; i <= 1000; ++i) {
        gauge.SetProgress(i);
        QCoreApplication::processEvents();
    }
    // Consecutive paints lie about 33 ms apart (coarse timers may fire a little early).
    EXPECT_LE(log.Paints, elapsed.elapsed() / 25 + 2);
    // The final step may fall between two paints, so events keep running until 1000 is shown or 5
    // seconds pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.LastPainted == 1000; }, 5000)) << log.LastPainted;
}

} // namespace
