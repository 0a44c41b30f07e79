/*
 * Drives the burn window through its named controls and checks the plotted series, result fields,
 * gauge, left axis and error messages. A fake clock supplies the counter readings, where 1000
 * ticks make one second, so each time is known exactly. The fixture's Burn queues the readings,
 * enters the iteration count and clicks; the click returns when the run is over, so results can be
 * read at once. Failing runs are clicked inside Guarded, and their messages are collected by the
 * error sink in a list.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "FakeClocks.h"
#include "WindowControls.h"
#include "chart/TChart.h"
#include "frontend/TApplication.h"
#include "frontend/TGauge.h"
#include "frontend/ufrmDravel.h"

using namespace vornex;

namespace {

class BurnWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetErrorSink([this](const QString& message) { errors << message; });
        Control<QRadioButton>(window, "rbFib")->setChecked(true);
        Control<QComboBox>(window, "cboN")->setEditText("1");
    }
    // The sink holds a pointer to this fixture, so it is removed before the members, the error
    // list among them, are destroyed.
    void TearDown() override { SetErrorSink(nullptr); }

    // Each iteration of a Fibonacci burn reads the counter at its start and its stop.
    void Burn(const char* iterations, std::initializer_list<int64_t> stopReadings)
    {
        int64_t start = 0;
        for (int64_t stop : stopReadings) {
            // Each iteration starts at the reading where the last one stopped. Stops of 100, 350
            // and 400 queue 0, 100, 100, 350, 350, 400, which gives times of 0.1, 0.25 and 0.05 s.
            clocks.Counter.push_back(start);
            clocks.Counter.push_back(stop);
            start = stop;
        }
        Control<QComboBox>(window, "cboIterations")->setEditText(iterations);
        window.btnBurnClick();
    }

    bool ActionButtonsEnabled()
    {
        for (QPushButton* button :
             {Control<QPushButton>(window, "btnBurn"), Control<QPushButton>(window, "btnScale"),
              Control<QPushButton>(window, "btnSaveGraph"), Control<QPushButton>(window, "btnSaveData"),
              Control<QPushButton>(window, "btnPrint")})
            if (!button->isEnabled())
                return false;
        return true;
    }

    TChartAxis& LeftAxis() { return Control<TChart>(window, "chartTestTimes")->LeftAxis(); }

    // Declared before the window, which is built on it, so that it also outlives the window.
    TFakeClocks clocks;
    TfrmVornex window{clocks};
    QStringList errors;
};

TEST_F(BurnWindowTest, RealTimeRunPlotsEveryIterationAndShowsTheResults)
{
    Burn("3", {100, 350, 400});
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(window.Series1->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(window.Series1->XValue(i), i);
    EXPECT_EQ(window.Series1->YValue(0), 0.1);
    EXPECT_EQ(window.Series1->YValue(1), 0.25);
    EXPECT_EQ(window.Series1->YValue(2), 0.05);
    EXPECT_EQ(Control<QLineEdit>(window, "edTotalTime")->text(), "Total time 0.400000 s");
    // 0.4 s over 3 iterations is 0.1333 s, shown with three decimals.
    EXPECT_EQ(Control<QLineEdit>(window, "edBandwidth")->text(), "Avg time: 0.133 s");
    EXPECT_EQ(Control<QLineEdit>(window, "edMinMax")->text(), "Max = 0.25000 s, Min = 0.05000 s");
    EXPECT_EQ(Control<TGauge>(window, "GaugeProgress")->MaxValue(), 3);
    EXPECT_EQ(Control<TGauge>(window, "GaugeProgress")->Progress(), 3);
    EXPECT_EQ(window.N, 1);
    EXPECT_TRUE(ActionButtonsEnabled());
}

struct AxisCase {
    const char* name;
    std::initializer_list<int64_t> stops;
    double minimum;
    double maximum;
    double increment;
};

TEST_F(BurnWindowTest, LeftAxisFollowsTheFirstAndSecondPoints)
{
    // The first time plus 5 %, about 0.105. It is computed in long double and rounded once,
    // because the axis limits are compared exactly.
    const double top = static_cast<double>(0.1L * 1.05L);
    const double bottom = static_cast<double>(0.09L * 0.95L);
    // Stops of 100 and 190 make a second time of 0.09 s, below the 0.105 top, so the minimum rises
    // to 0.0855 and the top stays. Stops of 100 and 300 make 0.2 s, above the top, so the axis
    // runs from 0 to 0.21.
    const AxisCase cases[] = {
        {"first point", {100}, 0.0, top, top / 10},
        {"second not above the top", {100, 190}, bottom, top, (top - bottom) / 10},
        {"second above the top",
         {100, 300},
         0.0,
         static_cast<double>(0.2L * 1.05L),
         static_cast<double>(0.2L * 1.05L) / 10},
    };
    // The cases share one window, so each run must also undo the axis of the one before: the last
    // case needs its minimum back at 0 after 0.0855.
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        Burn(std::to_string(c.stops.size()).c_str(), c.stops);
        EXPECT_FALSE(LeftAxis().Automatic());
        EXPECT_EQ(LeftAxis().Minimum(), c.minimum);
        EXPECT_EQ(LeftAxis().Maximum(), c.maximum);
        EXPECT_DOUBLE_EQ(LeftAxis().Increment(), c.increment);
    }
}

TEST_F(BurnWindowTest, DeferredRunPlotsEverythingAtTheEnd)
{
    LeftAxis().SetAutomatic(false);
    // A value no plotted time would suggest, so that a run which changed the maximum would be
    // noticed. With the minimum at 0 the increment becomes 7.0 / 10 = 0.7.
    LeftAxis().SetMaximum(7.0);
    Control<QCheckBox>(window, "cboxGraphRealTime")->setChecked(false);
    Burn("4", {100, 200, 300, 400});
    ASSERT_EQ(window.Series1->Count(), 4);
    EXPECT_EQ(window.Series1->YValue(3), 0.1);
    EXPECT_EQ(Control<QLineEdit>(window, "edMinMax")->text(), "Max = 0.10000 s, Min = 0.10000 s");
    EXPECT_EQ(Control<QLineEdit>(window, "edTotalTime")->text(), "Total time 0.400000 s");
    EXPECT_EQ(Control<TGauge>(window, "GaugeProgress")->Progress(), 4);
    // Only the minimum is set by a deferred run, and the labels follow it.
    EXPECT_EQ(LeftAxis().Minimum(), 0.0);
    EXPECT_EQ(LeftAxis().Maximum(), 7.0);
    EXPECT_DOUBLE_EQ(LeftAxis().Increment(), 0.7);
}

TEST_F(BurnWindowTest, DeferredRunKeepsMoreThanFiveHundredTimes)
{
    Control<QCheckBox>(window, "cboxGraphRealTime")->setChecked(false);
    // Each pair is one tick apart, so every iteration takes 0.001 s.
    for (int64_t i = 0; i < 1200; ++i)
        clocks.Counter.insert(clocks.Counter.end(), {i, i + 1});
    Control<QComboBox>(window, "cboIterations")->setEditText("1200");
    window.btnBurnClick();
    ASSERT_EQ(window.Series1->Count(), 1200);
    EXPECT_EQ(window.Series1->YValue(1199), 0.001);
}

TEST_F(BurnWindowTest, RunOfNoIterations)
{
    for (bool realTime : {true, false}) {
        SCOPED_TRACE(realTime);
        // The text is put back before each pass to show whether the run writes it: a real-time run
        // of no iterations leaves it alone, a deferred one writes zeros.
        Control<QLineEdit>(window, "edMinMax")->setText("Min/Max");
        Control<QCheckBox>(window, "cboxGraphRealTime")->setChecked(realTime);
        Burn("0", {});
        EXPECT_EQ(window.Series1->Count(), 0);
        EXPECT_EQ(Control<QLineEdit>(window, "edTotalTime")->text(), "Total time 0.000000 s");
        // The average is 0 / 0 here, which is shown as text and does not raise an error.
        EXPECT_EQ(Control<QLineEdit>(window, "edBandwidth")->text(), "Avg time: NAN s");
        EXPECT_EQ(Control<QLineEdit>(window, "edMinMax")->text(),
                  realTime ? "Min/Max" : "Max = 0.00000 s, Min = 0.00000 s");
        EXPECT_TRUE(ActionButtonsEnabled());
    }
}

TEST_F(BurnWindowTest, BlanksAroundTheCountAndNAreAccepted)
{
    Control<QComboBox>(window, "cboN")->setEditText(" 2 ");
    Burn(" 1 ", {10});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(window.N, 2);
    EXPECT_EQ(window.Series1->Count(), 1);
}

struct FailureCase {
    const char* iterations;
    const char* n;
    // Object name of the radio button to check.
    const char* workload;
    const char* message;
};

void ExpectSameAxis(const TChartAxis::TState& actual, const TChartAxis::TState& expected)
{
    EXPECT_EQ(actual.Automatic, expected.Automatic);
    EXPECT_EQ(actual.AutomaticMinimum, expected.AutomaticMinimum);
    EXPECT_EQ(actual.AutomaticMaximum, expected.AutomaticMaximum);
    EXPECT_EQ(actual.Minimum, expected.Minimum);
    EXPECT_EQ(actual.Maximum, expected.Maximum);
    EXPECT_EQ(actual.Increment, expected.Increment);
}

// A failed run plots nothing, so it leaves the left axis as the last good run set it.
TEST_F(BurnWindowTest, FailuresAreShownAndTheButtonsComeBack)
{
    // Times of 0.1 and 0.09 s leave an axis from 0.0855 to 0.105, which a failed run could not set
    // by chance.
    Burn("2", {100, 190});
    const TChartAxis::TState measured = LeftAxis().State();
    // The first four fail on their text; blanks are trimmed first, so "  " is quoted as ''.
    // Whetstone's n is parsed like the others. The last two pass as numbers and fail in the
    // workload itself: Fibonacci already overflows 32 bits at 47.
    const FailureCase cases[] = {
        {"abc", "1", "rbFib", "'abc' is not a valid integer value"},
        {"", "1", "rbFib", "'' is not a valid integer value"},
        {"2", "  ", "rbFib", "'' is not a valid integer value"},
        {"2", "x1", "rbWhetstone", "'x1' is not a valid integer value"},
        {"-1", "1", "rbFib", "Value must be between 1 and 2147483647"},
        {"1", "-1", "rbPi", "Range check error"},
        {"1", "50", "rbFib", "Integer overflow"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.message);
        errors.clear();
        // Assigned, not appended, because a case refused before its first iteration leaves its
        // readings unused.
        clocks.Counter = {0, 0};
        Control<QRadioButton>(window, c.workload)->setChecked(true);
        Control<QComboBox>(window, "cboN")->setEditText(c.n);
        Control<QComboBox>(window, "cboIterations")->setEditText(c.iterations);
        Guarded([this] { window.btnBurnClick(); });
        // Comparing the whole list also proves that the failure is reported once.
        EXPECT_EQ(errors, QStringList{c.message});
        EXPECT_TRUE(ActionButtonsEnabled());
        ExpectSameAxis(LeftAxis().State(), measured);
    }
}

TEST_F(BurnWindowTest, AFailureAfterPlottedPointsKeepsTheAxisThatShowsThem)
{
    // Between two iterations the user picks a workload that fails with the current n.
    QTimer userChoice;
    // A timer of interval 0 fires whenever the window handles events during the run. The count
    // test makes it act after the first point is plotted and before the second.
    userChoice.callOnTimeout([this] {
        if (window.Series1->Count() == 1) {
            Control<QRadioButton>(window, "rbPi")->setChecked(true);
            // Set on the window itself, since the run goes on with this value and not with the
            // text in cboN.
            window.N = -1;
        }
    });
    userChoice.start(0);
    // Start and stop of the good iteration, then the start of the one that raises and so needs no
    // stop.
    clocks.Counter = {0, 100, 100};
    Control<QComboBox>(window, "cboIterations")->setEditText("3");
    Guarded([this] { window.btnBurnClick(); });
    EXPECT_EQ(errors, QStringList{"Range check error"});
    ASSERT_EQ(window.Series1->Count(), 1);
    const double top = static_cast<double>(0.1L * 1.05L);
    // One point of 0.1 s gives an axis from 0 to 0.105 in steps of 0.0105. It stays, because the
    // point it was made for is still plotted.
    ExpectSameAxis(LeftAxis().State(), {false, false, false, 0.0, top, top / 10});
}

TEST(BurnWindow, NoPerformanceCounterIsReported)
{
    QStringList errors;
    SetErrorSink([&](const QString& message) { errors << message; });
    TFakeClocks clocks;
    // Set before the window is built, which the fixture could not do, as its window is a member.
    clocks.HasCounter = false;
    TfrmVornex window(clocks);
    Guarded([&] { window.btnBurnClick(); });
    EXPECT_EQ(errors, QStringList{"High resolution timer is not available"});
    EXPECT_EQ(window.Series1->Count(), 0);
    // The sink refers to the local list, so it must be gone before this function returns.
    SetErrorSink(nullptr);
}

} // namespace
