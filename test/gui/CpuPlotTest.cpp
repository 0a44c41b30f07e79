// Several CPUs' times on the chart: a line each up to sixteen, a median inside a band above,
// failures in the error colour, and drawings that do not depend on how the times arrived.
#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <qcustomplot.h>
#include <set>
#include <vector>

#include "burn/RecordStore.h"
#include "chart/TChart.h"

using namespace vornex;

namespace {

// Deterministic times around one second with a few spikes, different for every CPU.
std::vector<double> Times(int cpu, int64_t count)
{
    std::vector<double> times;
    // Multiplying by cpu + 1 gives each CPU its own starting state, also CPU 0. The arithmetic is
    // unsigned, so overflow wraps and the sequence is the same on each run.
    uint32_t state = 2654435761u * static_cast<uint32_t>(cpu + 1);
    for (int64_t k = 0; k < count; ++k) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, and dividing by 2^24 gives a value from 0 up to, but not
        // including, 1.
        const double jitter = static_cast<double>(state >> 8) / (1 << 24);
        // Ordinary times lie from 0.6 to just under 1.2. The 1.9 spikes fall at k = 500, 1497 and
        // so on, so shorter series have none.
        times.push_back(k % 997 == 500 ? 1.9 : 0.6 + 0.6 * jitter);
    }
    return times;
}

std::vector<int> Numbers(int cpus)
{
    std::vector<int> numbers(static_cast<size_t>(cpus));
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

// The 50th percentile between the two middle values, as the run's statistics take it.
double Median(std::vector<double> values)
{
    // Sorts the function's own copy, so the caller's order is kept.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Four values average the second and third, five take the third. The list must not be empty,
    // because the even branch reads the element before the middle.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class CpuPlotTest : public ::testing::Test {
protected:
    CpuPlotTest()
    {
        chart.resize(641, 274);
        chart.show();
        QCoreApplication::processEvents();
    }

    // Fixes size and axes before any times arrive, so that two charts map the same time to the
    // same pixel. It is static and takes the chart because some tests build charts of their own.
    static void Prepare(TChart& chart, int64_t iterations)
    {
        chart.resize(641, 274);
        chart.BottomAxis().SetAutomaticMaximum(false);
        // Iterations count from 0, so 300 of them end at x = 299.
        chart.BottomAxis().SetMaximum(static_cast<double>(iterations - 1));
        chart.LeftAxis().SetAutomatic(false);
        chart.LeftAxis().SetMinimum(0.0);
        chart.LeftAxis().SetMaximum(2.0);
    }

    QCustomPlot& Plot(TChart& chart) { return *chart.findChild<QCustomPlot*>(); }

    TChart chart;
};

TEST_F(CpuPlotTest, UpToSixteenCpusGetALineAndALegendEntryEachInColoursOfTheirOwn)
{
    for (int cpus : {1, 2, 16}) {
        SCOPED_TRACE(cpus);
        // ShowCpus is called again on the same chart for each count, so the legend check below
        // also shows that the earlier CPUs' entries are gone.
        TCpuPlot& plot = chart.ShowCpus(Numbers(cpus), 10);
        EXPECT_FALSE(plot.Banded());
        // A set keeps one of each colour, so its size equals the CPU count only if no two lines
        // share one.
        std::set<QRgb> colours;
        for (size_t i = 0; i < plot.CpuCount(); ++i) {
            ASSERT_TRUE(plot.LineColour(i).has_value());
            colours.insert(plot.LineColour(i)->rgb());
            EXPECT_EQ(plot.LegendText(i), QStringLiteral("CPU %1").arg(i));
        }
        EXPECT_EQ(colours.size(), plot.CpuCount());
        // The error colour must stay free, or a healthy line would look like a failed one.
        EXPECT_FALSE(colours.count(ErrorColour().rgb()));
        EXPECT_EQ(Plot(chart).legend->itemCount(), cpus);
        EXPECT_TRUE(Plot(chart).legend->visible());
    }
    chart.ClearCpus();
    EXPECT_EQ(chart.Cpus(), nullptr);
    EXPECT_EQ(Plot(chart).plottableCount(), 1) << "the one series alone";
    EXPECT_FALSE(Plot(chart).legend->visible());
}

// Each CPU ran a different number of iterations, so the rows are made of ever fewer CPUs.
TEST_F(CpuPlotTest, AboveSixteenCpusEveryIterationShowsTheMedianFastestAndSlowest)
{
    // 17 is the smallest count that gives a band; 40 is well above it.
    for (int cpus : {17, 40}) {
        SCOPED_TRACE(cpus);
        TCpuPlot& plot = chart.ShowCpus(Numbers(cpus), 50);
        EXPECT_TRUE(plot.Banded());
        std::vector<std::vector<double>> times;
        // CPU 0 has 10 times and each next CPU one more. With 17 CPUs the first ten rows hold all
        // of them, while row 25 holds CPU 16 alone.
        for (int cpu = 0; cpu < cpus; ++cpu)
            times.push_back(Times(cpu, 10 + cpu));
        for (size_t i = 0; i < times.size(); ++i)
            plot.Show(i, TStridedTimes::Of(times[i]));
        // Nothing is drawn in this test, so the rows are brought up to date explicitly before they
        // are read.
        plot.Refresh();
        ASSERT_EQ(plot.Medians().size(), times.back().size());
        // Recomputes each row from the CPUs that got that far and expects exact equality, so
        // medians, fastest and slowest may not be approximated.
        for (size_t row = 0; row < plot.Medians().size(); ++row) {
            std::vector<double> column;
            for (const std::vector<double>& cpu : times)
                if (row < cpu.size())
                    column.push_back(cpu[row]);
            EXPECT_EQ(plot.Medians()[row], Median(column)) << row;
            EXPECT_EQ(plot.Fastest()[row], *std::min_element(column.begin(), column.end())) << row;
            EXPECT_EQ(plot.Slowest()[row], *std::max_element(column.begin(), column.end())) << row;
        }
        // A CPU inside the band has no line, hence no colour of its own.
        EXPECT_FALSE(plot.LineColour(0).has_value());
        EXPECT_EQ(Plot(chart).legend->itemCount(), 2) << "the band and the median";
    }
}

TEST_F(CpuPlotTest, AFailedCpuTurnsIntoTheErrorColourWithItsTimes)
{
    // Four CPUs have a line each already; with twenty, the failed CPU must get a line of its own
    // beside the band.
    for (int cpus : {4, 20}) {
        SCOPED_TRACE(cpus);
        TCpuPlot& plot = chart.ShowCpus(Numbers(cpus), 5);
        const std::vector<double> times = Times(3, 5);
        plot.Show(3, TStridedTimes::Of(times));
        plot.MarkFailed(3);
        ASSERT_TRUE(plot.LineColour(3).has_value());
        EXPECT_EQ(*plot.LineColour(3), ErrorColour());
        EXPECT_EQ(plot.LegendText(3), "CPU 3: wrong result");
        QCPPlottableLegendItem* entry = nullptr;
        // Looks the entry up by its plottable's name, because its position differs between lines
        // and band. The cast skips legend items that stand for no plottable.
        for (int i = 0; i < Plot(chart).legend->itemCount(); ++i)
            if (auto* item = qobject_cast<QCPPlottableLegendItem*>(Plot(chart).legend->item(i));
                item && item->plottable()->name() == "CPU 3: wrong result")
                entry = item;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->textColor(), ErrorColour());
        auto* line = static_cast<TTimesLine*>(entry->plottable());
        EXPECT_EQ(line->Times().Count, 5);
        EXPECT_EQ(line->Times()[4], times[4]);
        // In the band these CPUs have no colour at all; blue stands in for it, so the comparison
        // holds for both counts.
        for (size_t i : {size_t{0}, size_t{2}})
            EXPECT_NE(plot.LineColour(i).value_or(Qt::blue), ErrorColour()) << i;
    }
}

// Records are drawn where the worker wrote them, across the chunks its store grew by, and again
// once they were copied elsewhere: a few points a column, and more than two, which are sampled.
TEST_F(CpuPlotTest, TimesReadInRecordsAndInVectorsDrawTheSame)
{
    for (const int64_t count : {300, 5000}) {
        SCOPED_TRACE(count);
        TChart drawn;
        Prepare(drawn, count);
        TRecordStore store(count);
        const std::vector<double> times = Times(1, count);
        for (double time : times) {
            // Grow is tried only when the current room is used up, and a failed Grow ends the test
            // before Append.
            ASSERT_TRUE(store.HasRoom() || store.Grow());
            store.Append({0, time, time, 0});
        }
        TCpuPlot& plot = drawn.ShowCpus({0}, count);
        plot.Show(0, TStridedTimes::WallTimesOf(store.View()));
        // Taken before the second Show replaces the source of the same line, so both images come
        // from one chart with the same axes.
        const QImage fromRecords = drawn.Bitmap();
        plot.Show(0, TStridedTimes::Of(times));
        EXPECT_EQ(drawn.Bitmap(), fromRecords);
        const QRgb blue = plot.LineColour(0)->rgb();
        // Two empty drawings would be equal as well, so the line's own pixels are counted to prove
        // that something was drawn.
        int blues = 0;
        for (int y = 0; y < fromRecords.height(); ++y)
            for (int x = 0; x < fromRecords.width(); ++x)
                blues += fromRecords.pixel(x, y) == blue;
        EXPECT_GT(blues, 300) << "the line";
    }
}

struct TArrivalCase {
    const char* Name;
    int Cpus;
    int64_t Iterations;
    // CPUs burn one after the other instead of side by side.
    bool InTurn;
};

// Drawings between arrivals sample the columns piece by piece; the last one must show what a
// chart given everything at once shows, down to the pixel.
TEST_F(CpuPlotTest, TimesArrivingInPiecesDrawAsTimesShownAtOnce)
{
    // Three CPUs get lines and eighteen a band. In turn, the first CPU is complete before the
    // second has any times, so the early rows are drawn again each time another CPU joins.
    const TArrivalCase cases[] = {
        {"few points, a line each", 3, 400, false},
        {"many points, a line each", 3, 60000, false},
        {"many points, side by side in a band", 18, 20000, false},
        {"many points, in turn in a band", 18, 20000, true},
    };
    for (const TArrivalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::vector<double>> times;
        for (int cpu = 0; cpu < c.Cpus; ++cpu)
            times.push_back(Times(cpu, c.Iterations));
        TChart whole;
        Prepare(whole, c.Iterations);
        TCpuPlot& wholePlot = whole.ShowCpus(Numbers(c.Cpus), c.Iterations);
        for (size_t i = 0; i < times.size(); ++i)
            wholePlot.Show(i, TStridedTimes::Of(times[i]));

        TChart pieces;
        Prepare(pieces, c.Iterations);
        TCpuPlot& plot = pieces.ShowCpus(Numbers(c.Cpus), c.Iterations);
        // Rounded up so that seven pieces cover everything: for 400 iterations a piece is 58, and
        // 7 * 58 = 406 is cut back to 400.
        const int64_t piece = c.Iterations / 7 + 1;
        const auto show = [&](size_t cpu, int64_t count) {
            TStridedTimes shown = TStridedTimes::Of(times[cpu]);
            // Shortening the count shows only the first part of the CPU's times; the limit keeps
            // the last piece from reading past the vector.
            shown.Count = std::min(count, c.Iterations);
            plot.Show(cpu, shown);
            // The image is discarded. Drawing here forces the plot to sample what it has so far,
            // which is the state the final comparison puts to the test.
            pieces.Bitmap();
        };
        // The bound lies one piece past the end so that the last, cut piece is shown too: 58, 116
        // and on to 406 for 400 iterations.
        for (int64_t done = piece; done < c.Iterations + piece; done += piece)
            for (size_t cpu = 0; cpu < times.size(); ++cpu)
                if (!c.InTurn)
                    show(cpu, done);
        if (c.InTurn)
            for (size_t cpu = 0; cpu < times.size(); ++cpu)
                for (int64_t done = piece; done < c.Iterations + piece; done += piece)
                    show(cpu, done);
        EXPECT_EQ(pieces.Bitmap(), whole.Bitmap());
    }
}

// A spike among a hundred thousand times still reaches the screen as its own column.
TEST_F(CpuPlotTest, ALoneSpikeAmongManyTimesIsDrawn)
{
    Prepare(chart, 100000);
    // All other times stay at 0.5, far below the spike, so line pixels near 1.5 can come from the
    // spike alone.
    std::vector<double> times(100000, 0.5);
    times[61234] = 1.5;
    TCpuPlot& plot = chart.ShowCpus({0}, 100000);
    plot.Show(0, TStridedTimes::Of(times));
    const QImage image = chart.Bitmap();
    // The axis runs from 0 to 2, and this is the pixel row of 1.5 on it. The scan takes two rows
    // on either side to allow for rounding and line width.
    const int top = qRound(Plot(chart).yAxis->coordToPixel(1.5));
    const QRgb colour = plot.LineColour(0)->rgb();
    int atTheTop = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = top - 2; y <= top + 2; ++y)
            atTheTop += image.pixel(x, y) == colour;
    EXPECT_GE(atTheTop, 1);
    EXPECT_LE(atTheTop, 10) << "one column, not a smear";
}

TEST_F(CpuPlotTest, AutomaticScalingFitsEveryCpu)
{
    TCpuPlot& plot = chart.ShowCpus({0, 1}, 3);
    const std::vector<double> slow = {2.0, 2.5, 2.25};
    // One time fewer than the slow CPU, so the bottom maximum of 2 has to come from the longer
    // list.
    const std::vector<double> fast = {0.5, 0.75};
    plot.Show(0, TStridedTimes::Of(slow));
    plot.Show(1, TStridedTimes::Of(fast));
    chart.LeftAxis().SetAutomatic(true);
    chart.BottomAxis().SetAutomatic(true);
    // The bounds come from different CPUs, 0.5 from the fast one and 2.5 from the slow one, and
    // are read without drawing first.
    EXPECT_EQ(chart.LeftAxis().Minimum(), 0.5);
    EXPECT_EQ(chart.LeftAxis().Maximum(), 2.5);
    EXPECT_EQ(chart.BottomAxis().Minimum(), 0.0);
    EXPECT_EQ(chart.BottomAxis().Maximum(), 2.0);
}

} // namespace
