/*
 * Drives a shown TChart through its axes, series, title and drawing calls, then checks the outcome
 * through the chart's own getters or through the QCustomPlot found among its children. Changes to
 * the chart reach the plot only at a later redraw, so tests that read ranges, ticks or title text
 * from the plot call Repaint first. The axis getters answer without a redraw. Value tables feed
 * the parameterised suites, where one body checks a rule for many inputs, and the last tests count
 * replots and coloured pixels.
 */
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <qcustomplot.h>
#include <set>
#include <vector>

#include "chart/TChart.h"
#include "common/Exceptions.h"

using namespace vornex;

namespace {

// GoogleTest builds a new fixture for each test and each table row, so flags, ranges and points
// set in one cannot leak into another.
class ChartTest : public ::testing::Test {
protected:
    ChartTest()
    {
        // A fixed size keeps whatever depends on pixels repeatable, such as the ticker's own step
        // and the number of red pixels in the images.
        chart.resize(641, 274);
        chart.show();
        // Lets the layout size the plot, which replots on its own.
        QCoreApplication::processEvents();
    }

    // Searches the chart's object tree at each call and dereferences the result, so a QCustomPlot
    // must exist below the chart.
    QCustomPlot& Plot() { return *chart.findChild<QCustomPlot*>(); }
    QCPRange LeftRange() { return Plot().yAxis->range(); }
    QCPRange BottomRange() { return Plot().xAxis->range(); }

    // Appends to the first series. The x of a point is its index, so three values lie at x = 0, 1
    // and 2.
    void AddYs(const std::vector<double>& ys)
    {
        for (double y : ys)
            chart.Series1().AddY(y);
    }

    TChart chart;
};

// --- Axis flags --------------------------------------------------------------------------

enum class TFlag { Automatic, Minimum, Maximum };

// One setter call. A case lists several of them because the outcome depends on their order.
struct TFlagStep {
    TFlag Flag;
    bool Value;
};

// The three booleans are the flags expected after the last step; an empty step list checks the
// state of a new chart.
struct TCouplingCase {
    const char* Name;
    std::vector<TFlagStep> Steps;
    bool Automatic, AutomaticMinimum, AutomaticMaximum;
};

void SetFlag(TChartAxis& axis, TFlagStep step)
{
    switch (step.Flag) {
    case TFlag::Automatic: axis.SetAutomatic(step.Value); break;
    case TFlag::Minimum: axis.SetAutomaticMinimum(step.Value); break;
    case TFlag::Maximum: axis.SetAutomaticMaximum(step.Value); break;
    }
}

class AxisCoupling : public ChartTest, public ::testing::WithParamInterface<TCouplingCase> {};

TEST_P(AxisCoupling, FlagsFollowEachOther)
{
    const TCouplingCase& c = GetParam();
    // The flags belong to an axis, so the bottom axis still starts from its defaults after the
    // left one has run through the steps.
    for (TChartAxis* axis : {&chart.LeftAxis(), &chart.BottomAxis()}) {
        for (TFlagStep step : c.Steps)
            SetFlag(*axis, step);
        EXPECT_EQ(axis->Automatic(), c.Automatic);
        EXPECT_EQ(axis->AutomaticMinimum(), c.AutomaticMinimum);
        EXPECT_EQ(axis->AutomaticMaximum(), c.AutomaticMaximum);
    }
}

using enum TFlag;
// In these rows Automatic is true exactly when both bound flags are, and setting it writes both.
// For example, Automatic off gives false, false, false; Minimum on then gives false, true, false;
// Maximum on completes the pair and gives true for all three.
INSTANTIATE_TEST_SUITE_P(
    Table, AxisCoupling,
    ::testing::Values(
        TCouplingCase{"Initial", {}, true, true, true},
        TCouplingCase{"AutomaticOff", {{Automatic, false}}, false, false, false},
        TCouplingCase{"AutomaticBackOn", {{Automatic, false}, {Automatic, true}}, true, true, true},
        TCouplingCase{"MinimumOff", {{Minimum, false}}, false, false, true},
        TCouplingCase{"MaximumOff", {{Maximum, false}}, false, true, false},
        TCouplingCase{"BothOffSeparately", {{Minimum, false}, {Maximum, false}}, false, false, false},
        TCouplingCase{"MinimumOnWhileMaximumOff", {{Automatic, false}, {Minimum, true}}, false, true, false},
        TCouplingCase{"MaximumOnWhileMinimumOff", {{Automatic, false}, {Maximum, true}}, false, false, true},
        TCouplingCase{"MinimumOnCompletesAutomatic", {{Minimum, false}, {Minimum, true}}, true, true, true},
        TCouplingCase{
            "MaximumOnCompletesAutomatic", {{Automatic, false}, {Minimum, true}, {Maximum, true}}, true, true, true},
        TCouplingCase{"AutomaticOffAfterMaximumOff", {{Maximum, false}, {Automatic, false}}, false, false, false}),
    [](const auto& info) { return info.param.Name; });

// --- Axis range errors -------------------------------------------------------------------

struct TRefusalCase {
    const char* Name;
    // A pointer to member lets one test body try all three setters, which share this signature.
    void (TChartAxis::*Setter)(double);
    double Value;
    // Compared with the exception's message as a whole, so changing the wording in the chart means
    // changing it here.
    const char* Message;
};

class AxisRefusal : public ChartTest, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(AxisRefusal, RaisesAndKeepsTheAxis)
{
    const TRefusalCase& c = GetParam();
    TChartAxis& axis = chart.LeftAxis();
    axis.SetAutomatic(false);
    // The maximum goes first because a minimum above the held maximum is refused, and the set-up
    // itself must not throw.
    axis.SetMaximum(2.0);
    axis.SetMinimum(1.0);
    axis.SetIncrement(0.5);
    try {
        (axis.*c.Setter)(c.Value);
        // Reached only if the setter accepted the value; FAIL also leaves the test, so the checks
        // below run only after a refusal.
        FAIL() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), c.Message);
    }
    // A refused value must leave no trace: after SetMinimum(2.5) the minimum is still 1.0, and the
    // other two settings are unchanged as well.
    EXPECT_EQ(axis.Minimum(), 1.0);
    EXPECT_EQ(axis.Maximum(), 2.0);
    EXPECT_EQ(axis.Increment(), 0.5);
}

// The values are judged against the held range 1.0 to 2.0: 2.5 is above its maximum and 0.5 below
// its minimum. NaN has a row of its own because each ordered comparison with it is false, so a
// plain test for "less than 0" would let it through.
INSTANTIATE_TEST_SUITE_P(
    Table, AxisRefusal,
    ::testing::Values(
        TRefusalCase{"MinimumAboveMaximum", &TChartAxis::SetMinimum, 2.5, "Axis Minimum Value must be <= Maximum"},
        TRefusalCase{"MaximumBelowMinimum", &TChartAxis::SetMaximum, 0.5, "Axis Maximum Value must be >= Minimum"},
        TRefusalCase{"NegativeIncrement", &TChartAxis::SetIncrement, -0.1, "Axis increment must be >= 0"},
        TRefusalCase{"NanIncrement", &TChartAxis::SetIncrement, std::nan(""), "Axis increment must be >= 0"}),
    [](const auto& info) { return info.param.Name; });

// Both range checks include equality, so an axis may hold a range of zero width.
TEST_F(ChartTest, BoundsMayMeet)
{
    TChartAxis& axis = chart.LeftAxis();
    axis.SetAutomatic(false);
    axis.SetMaximum(1.0);
    axis.SetMinimum(1.0);
    EXPECT_EQ(axis.Minimum(), 1.0);
    // Sets the maximum again with the minimum already at 1.0, which tries equality from the other
    // side.
    axis.SetMaximum(1.0);
    EXPECT_EQ(axis.Maximum(), 1.0);
}

// An iteration count of 0 asks the bottom axis, whose minimum follows the points from x = 0,
// for a maximum of -1.
TEST_F(ChartTest, FixedMaximumIsCheckedAgainstTheFittedMinimum)
{
    // Three points span x = 0 to 2. Only the maximum is fixed below, so the minimum stays fitted
    // at 0, which refuses -1 and accepts 24.
    AddYs({0.1, 0.2, 0.3});
    TChartAxis& axis = chart.BottomAxis();
    axis.SetAutomaticMaximum(false);
    EXPECT_THROW(axis.SetMaximum(-1.0), EInvalidOperation);
    axis.SetMaximum(24.0);
    // Read without a Repaint, so the fitted minimum has to be known before anything is drawn.
    EXPECT_EQ(axis.Minimum(), 0.0);
    EXPECT_EQ(axis.Maximum(), 24.0);
}

// --- Scaling -----------------------------------------------------------------------------

TEST_F(ChartTest, AutomaticScalingFitsTheData)
{
    // Without points there is nothing to fit, and the axis falls back to 0 to 1.
    chart.Repaint();
    EXPECT_EQ(LeftRange(), QCPRange(0.0, 1.0)) << "no data";

    AddYs({0.3, 0.5, 0.2});
    chart.Repaint();
    // The fit adds no margin: the bounds are exactly the smallest and largest y, 0.2 and 0.5, and
    // the x range ends at the last index, 2.
    EXPECT_EQ(LeftRange(), QCPRange(0.2, 0.5));
    EXPECT_EQ(BottomRange(), QCPRange(0.0, 2.0));
    EXPECT_EQ(chart.LeftAxis().Minimum(), 0.2);
    EXPECT_EQ(chart.LeftAxis().Maximum(), 0.5);
}

TEST_F(ChartTest, AutomaticMinimumStaysBelowAFixedMaximum)
{
    // The points reach only x = 1, so an upper end of 24 can come from the fixed maximum alone.
    AddYs({0.3, 0.5});
    TChartAxis& axis = chart.BottomAxis();
    axis.SetAutomaticMaximum(false);
    axis.SetMaximum(24.0);
    chart.Repaint();
    EXPECT_EQ(BottomRange(), QCPRange(0.0, 24.0));
}

TEST_F(ChartTest, FixedScalingShowsTheHeldRange)
{
    // The 5.0 lies far above the fixed maximum of 1.05, so a range that still followed the data
    // would show at once.
    AddYs({0.3, 5.0, 0.2});
    TChartAxis& axis = chart.LeftAxis();
    axis.SetAutomaticMinimum(false);
    axis.SetAutomaticMaximum(false);
    axis.SetMinimum(0.0);
    axis.SetMaximum(1.05);
    chart.Repaint();
    EXPECT_EQ(LeftRange(), QCPRange(0.0, 1.05));
}

// The Scale button: automatic, then fixed from 0 up to where the fit left the maximum.
TEST_F(ChartTest, SwitchingAutomaticOffKeepsTheFittedMaximum)
{
    AddYs({0.4, 0.7, 0.6});
    TChartAxis& axis = chart.LeftAxis();
    axis.SetAutomatic(false);
    axis.SetMinimum(0.0);
    // A held maximum of 5.0, unlike the data's 0.7, shows below whether the fit really replaced
    // it.
    axis.SetMaximum(5.0);
    axis.SetAutomatic(true);
    chart.Repaint();
    EXPECT_EQ(LeftRange(), QCPRange(0.4, 0.7));

    axis.SetAutomatic(false);
    axis.SetMinimum(0.0);
    chart.Repaint();
    // Turning Automatic off freezes the last fitted value: the maximum is 0.7 and does not return
    // to the 5.0 held before.
    EXPECT_EQ(axis.Maximum(), 0.7);
    EXPECT_EQ(LeftRange(), QCPRange(0.0, 0.7));
}

TEST_F(ChartTest, IncrementSetsTheLabelStep)
{
    TChartAxis& axis = chart.LeftAxis();
    axis.SetAutomatic(false);
    // The minimum is left at its initial 0, so 5000 in steps of 500 gives ten steps and eleven
    // ticks.
    axis.SetMaximum(5000.0);
    axis.SetIncrement(500.0);
    chart.Repaint();
    const QVector<double> ticks = Plot().yAxis->tickVector();
    EXPECT_EQ(ticks, (QVector<double>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000}));
    EXPECT_TRUE(Plot().yAxis->tickVectorLabels().contains("3,500"));

    // Zero is a valid increment and means that no step is prescribed.
    axis.SetIncrement(0.0);
    EXPECT_EQ(axis.Increment(), 0.0);
    chart.Repaint();
    EXPECT_GE(Plot().yAxis->tickVector().size(), 2);
    EXPECT_NE(Plot().yAxis->tickVector(), ticks) << "the ticker chooses its own step";
}

TEST_F(ChartTest, LabelsUseTheChartsSeparators)
{
    // The decimal separator comes first and the thousands separator second, so 1999.5 reads
    // "1.999,5" and 2000 reads "2.000".
    chart.SetFormatSettings(TFormatSettings{",", "."});
    TChartAxis& axis = chart.LeftAxis();
    axis.SetAutomatic(false);
    axis.SetMaximum(2000.5);
    axis.SetMinimum(1999.25);
    axis.SetIncrement(0.25);
    chart.Repaint();
    const QVector<QString> labels = Plot().yAxis->tickVectorLabels();
    EXPECT_TRUE(labels.contains("1.999,5")) << labels.join(' ').toStdString();
    EXPECT_TRUE(labels.contains("2.000")) << labels.join(' ').toStdString();
}

struct TLabelCase {
    const char* Name;
    double Minimum, Maximum, Increment;
    // The expected labels of all ticks in order, joined by single spaces, so a missing or extra
    // tick fails the case too.
    const char* Labels;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const TLabelCase& c, std::ostream* out)
{
    *out << c.Name;
}

class AxisLabels : public ChartTest, public ::testing::WithParamInterface<TLabelCase> {};

// "#,##0.###" wherever it tells the ticks apart; otherwise the decimals the step needs.
TEST_P(AxisLabels, TellEveryTickApart)
{
    const TLabelCase& c = GetParam();
    TChartAxis& axis = chart.LeftAxis();
    axis.SetAutomatic(false);
    axis.SetMaximum(c.Maximum);
    axis.SetMinimum(c.Minimum);
    axis.SetIncrement(c.Increment);
    chart.Repaint();
    EXPECT_EQ(Plot().yAxis->tickVectorLabels().toList().join(' ').toStdString(), c.Labels);
}

// In the first row rounding is harmless: 0.0066 becomes 0.007 and 0.0198 becomes 0.02, and no two
// labels meet. In the third, three decimals would turn both 0.00375 and 0.004 into "0.004", so
// five are used. The last needs seven, because its step is 0.0000001 although the values are near
// 1,000. Trailing zeros are dropped throughout.
INSTANTIATE_TEST_SUITE_P(
    Table, AxisLabels,
    ::testing::Values(TLabelCase{"ThreeDecimalsTellThemApart", 0.0, 0.022, 0.0022,
                                 "0 0.002 0.004 0.007 0.009 0.011 0.013 0.015 0.018 0.02"},
                      TLabelCase{"MicrosecondTimes", 0.0, 0.000021, 0.0000021,
                                 "0 0.0000021 0.0000042 0.0000063 0.0000084 0.0000105 0.0000126 0.0000147 0.0000168 "
                                 "0.0000189 0.000021"},
                      TLabelCase{"TwoTicksOnOneThreeDecimalLabel", 0.0036, 0.0061, 0.00025,
                                 "0.00375 0.004 0.00425 0.0045 0.00475 0.005 0.00525 0.0055 0.00575 0.006"},
                      TLabelCase{"LargeValuesWithAFineStep", 1000.0, 1000.000001, 0.0000001,
                                 "1,000 1,000.0000001 1,000.0000002 1,000.0000003 1,000.0000004 1,000.0000005 "
                                 "1,000.0000006 1,000.0000007 1,000.0000008 1,000.0000009 1,000.000001"}),
    [](const auto& info) { return info.param.Name; });

TEST_F(ChartTest, TheTickersOwnStepOnATinyRangeGetsDistinctLabels)
{
    // With at most three decimals, ticks between 0.000019 and 0.000022 would all read "0". No
    // increment is set, so the decimals must follow the step the ticker picked.
    AddYs({0.000019, 0.000022});
    chart.Repaint();
    const QVector<QString> labels = Plot().yAxis->tickVectorLabels();
    EXPECT_GE(labels.size(), 3);
    // A set drops duplicates, so equal sizes mean that no label occurs twice.
    EXPECT_EQ(std::set<QString>(labels.cbegin(), labels.cend()).size(), static_cast<size_t>(labels.size()))
        << labels.toList().join(' ').toStdString();
}

// A step far finer than the range must not flood the plot with ticks.
TEST_F(ChartTest, TinyIncrementStaysDrawable)
{
    TChartAxis& axis = chart.LeftAxis();
    axis.SetAutomatic(false);
    axis.SetMaximum(1.0e6);
    // Taken literally, this step would ask for about 1e15 ticks over a range of 1e6.
    axis.SetIncrement(1.0e-9);
    chart.Repaint();
    EXPECT_LE(Plot().yAxis->tickVector().size(), 110);
    EXPECT_GE(Plot().yAxis->tickVector().size(), 2);
}

// --- Series ------------------------------------------------------------------------------

struct TSeriesCase {
    const char* Name;
    std::vector<double> Ys;
    // The maximum comes before the minimum in the rows below, and both are 0 for an empty series.
    double Max, Min;
};

class SeriesValues : public ChartTest, public ::testing::WithParamInterface<TSeriesCase> {};

TEST_P(SeriesValues, PointsAndExtremes)
{
    const TSeriesCase& c = GetParam();
    TLineSeries& series = chart.Series(0);
    // The second pass shows that Clear resets everything: x starts again at 0 and no earlier
    // extreme survives.
    for (int pass = 0; pass < 2; ++pass) {
        AddYs(c.Ys);
        // Stops the test on a wrong count, since the loop below indexes the expected values by the
        // series' own count.
        ASSERT_EQ(series.Count(), static_cast<int>(c.Ys.size()));
        for (int i = 0; i < series.Count(); ++i) {
            EXPECT_EQ(series.XValue(i), i);
            EXPECT_EQ(series.YValue(i), c.Ys[i]);
        }
        EXPECT_EQ(series.MaxYValue(), c.Max);
        EXPECT_EQ(series.MinYValue(), c.Min);
        series.Clear();
        EXPECT_EQ(series.Count(), 0);
        EXPECT_EQ(series.MaxYValue(), 0.0);
        EXPECT_EQ(series.MinYValue(), 0.0);
    }
}

// The last two rows catch extremes that start from 0 instead of the first point: the minimum of 7
// and 8 is 7, and the maximum of -1 and -5 is -1.
INSTANTIATE_TEST_SUITE_P(Table, SeriesValues,
                         ::testing::Values(TSeriesCase{"Empty", {}, 0.0, 0.0}, TSeriesCase{"One", {2.5}, 2.5, 2.5},
                                           TSeriesCase{"Unordered", {0.3, 0.9, 0.1, 0.5}, 0.9, 0.1},
                                           TSeriesCase{"AllAboveZero", {7.0, 8.0}, 8.0, 7.0},
                                           TSeriesCase{"AllBelowZero", {-1.0, -5.0}, -1.0, -5.0}),
                         [](const auto& info) { return info.param.Name; });

TEST_F(ChartTest, PointOutsideTheSeriesIsRefused)
{
    AddYs({1.0, 2.0});
    TLineSeries& series = chart.Series1();
    // With two points the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_THROW(series.XValue(2), ERangeError);
    EXPECT_THROW(series.YValue(-1), ERangeError);
    EXPECT_THROW(chart.Series(1), ERangeError);
}

// --- Title -------------------------------------------------------------------------------

TEST_F(ChartTest, TitleLinesAreShownJoined)
{
    TChartText& text = chart.Title().Text();
    text.Add("old");
    text.Clear();
    EXPECT_EQ(text.Count(), 0);
    text.Add("Fibonacci( 40 ) (in seconds) versus Iterations");
    text.Add("second");
    ASSERT_EQ(text.Count(), 2);
    EXPECT_EQ(text.Strings(1), "second");
    chart.Repaint();
    EXPECT_EQ(chart.findChild<QCPTextElement*>()->text(), "Fibonacci( 40 ) (in seconds) versus Iterations\nsecond");
}

// --- Redrawing ---------------------------------------------------------------------------

TEST_F(ChartTest, ChangesRedrawOnceAtTheNextAllowedMoment)
{
    // Attached after the fixture has processed its events, so the first layout's replot is not
    // counted.
    QSignalSpy replots(&Plot(), &QCustomPlot::afterReplot);
    AddYs({0.1, 0.2, 0.3});
    chart.LeftAxis().SetAutomatic(false);
    chart.Title().Text().Add("title");
    EXPECT_EQ(chart.Series1().MaxYValue(), 0.3) << "points arrive before any redraw";
    // No events have run since the changes, so a replot here would mean that one of them drew at
    // once.
    EXPECT_EQ(replots.count(), 0);

    EXPECT_TRUE(QTest::qWaitFor([&] { return replots.count() > 0; }, 5000));
    // About three redraw intervals, enough for a second replot to show if the three changes had
    // each asked for their own.
    QTest::qWait(100);
    EXPECT_EQ(replots.count(), 1);

    chart.Repaint();
    EXPECT_EQ(replots.count(), 2) << "Repaint draws at once";
}

// The burn run processes events after every point; redraws must still be rationed.
TEST_F(ChartTest, PointByPointRedrawsAreRationed)
{
    QSignalSpy replots(&Plot(), &QCustomPlot::afterReplot);
    QElapsedTimer elapsed;
    elapsed.start();
    // The limit below grows with the time the loop takes: a run of 250 ms allows 250 / 25 + 2 = 12
    // replots for its 300 points.
    for (int i = 0; i < 300; ++i) {
        chart.Series1().AddY(i);
        QCoreApplication::processEvents();
    }
    // Consecutive redraws lie about 33 ms apart (coarse timers may fire a little early).
    EXPECT_LE(replots.count(), elapsed.elapsed() / 25 + 2);
}

// --- Rendering ---------------------------------------------------------------------------

enum class TRender { Grab, Draw };

class ChartImage : public ChartTest, public ::testing::WithParamInterface<TRender> {
protected:
    // The parameter picks the route: a grab of the widget, or Draw into an image the caller
    // supplies.
    QImage Render()
    {
        if (GetParam() == TRender::Grab)
            return chart.grab().toImage();
        // Twice the client size in both directions, so Draw has to fill a target larger than the
        // widget.
        QImage image(chart.ClientSize() * 2, QImage::Format_RGB32);
        // Any part Draw leaves uncovered stays black and counts against the white pixels.
        image.fill(Qt::black);
        EXPECT_TRUE(chart.Draw(image, image.rect()));
        return image;
    }
};

TEST_P(ChartImage, RedLineOnWhite)
{
    chart.Title().Text().Add("title");
    AddYs({0.1, 0.5, 0.3, 0.8, 0.2});
    chart.Repaint();
    const QImage image = Render();
    qsizetype red = 0, white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The comparison adds 0 or 1. Only pure red counts, not the blended pixels at the edge
            // of a smoothed line.
            red += pixel == qRgb(255, 0, 0);
            white += pixel == qRgb(255, 255, 255);
        }
    EXPECT_GT(red, 200);
    EXPECT_GT(white, image.width() * image.height() / 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, ChartImage, ::testing::Values(TRender::Grab, TRender::Draw),
                         [](const auto& info) { return info.param == TRender::Grab ? "Grab" : "Draw"; });

} // namespace
