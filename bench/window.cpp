// What the main window adds to a burn iteration, offscreen or, with QT_QPA_PLATFORM=xcb and a
// DISPLAY, on an X server, where painting costs what it costs on a desktop. The gap between one
// iteration's stop reading and the next one's start reading is exactly the work done between
// iterations, so every benchmark here records the stopwatch's readings.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <vector>

#include "QtBenchmarkMain.h"
#include "WindowControls.h"
#include "chart/TLineSeries.h"
#include "frontend/ufrmDravel.h"
#include "timing/TALMO_Common.h"

using namespace vornex;

namespace {

// Measures the time between burn iterations by recording every performance counter reading a
// stopwatch takes. The shared window and the bare loop's stopwatch use the one Clocks() instance,
// so each benchmark clears Readings before a burn and calls MeanGap afterwards. Readings must
// strictly alternate between start and stop, since MeanGap tells them apart by position alone. The
// memory benchmark at the end uses the same clocks but compares heap totals instead.
class TRecordingClocks : public TPlatformClocks {
public:
    std::vector<int64_t> Readings;

    bool QueryPerformanceFrequency(int64_t& frequency) override
    {
        return SystemClocks().QueryPerformanceFrequency(frequency);
    }
    int64_t QueryPerformanceCounter() override
    {
        // The clock is read before the value is stored, so storing a stop reading counts towards
        // the gap that follows it.
        Readings.push_back(SystemClocks().QueryPerformanceCounter());
        return Readings.back();
    }
    uint32_t GetTickCount() override { return SystemClocks().GetTickCount(); }
    int64_t ReadTimeStampCounter() override { return SystemClocks().ReadTimeStampCounter(); }
    int64_t NowMilliseconds() override { return SystemClocks().NowMilliseconds(); }
    // Priority requests made through these clocks do nothing, so the process keeps the priority it
    // started with.
    void RaisePriority() override {}
    void RestorePriority() override {}

    // Mean nanoseconds from each stop reading to the next start reading.
    double MeanGap() const
    {
        double sum = 0;
        size_t gaps = 0;
        // Starts sit at even positions and stops at odd ones. Readings 0, 10, 15, 30, 37, 40 give
        // gaps of 5 and 7, mean 6; fewer than four readings give 0.
        for (size_t i = 2; i + 1 < Readings.size(); i += 2, ++gaps)
            sum += static_cast<double>(Readings[i] - Readings[i - 1]);
        return gaps ? sum / static_cast<double>(gaps) : 0.0;
    }
};

TRecordingClocks& Clocks()
{
    static TRecordingClocks clocks;
    return clocks;
}

TfrmVornex& Window()
{
    // Built on first use and never deleted, so no widget destructor runs during static
    // destruction.
    static TfrmVornex* window = [] {
        auto* w = new TfrmVornex(Clocks());
        Control<QRadioButton>(*w, "rbFib")->setChecked(true);
        Control<QComboBox>(*w, "cboN")->setEditText("1");
        w->show();
        QCoreApplication::processEvents();
        return w;
    }();
    return *window;
}

void BareLoop(benchmark::State& state, bool processEvents)
{
    // Makes sure the window exists and has been shown, so the bare loop runs under the same
    // conditions as the window burns.
    Window();
    TStopWatch watch(Clocks());
    watch.SetMode(smPerformanceCounter);
    const int64_t iterations = state.range(0);
    for (auto _ : state) {
        Clocks().Readings.clear();
        for (int64_t k = 0; k < iterations; ++k) {
            watch.Start();
            benchmark::DoNotOptimize(Fibonacci(1));
            watch.Stop();
            benchmark::DoNotOptimize(watch.ElapsedSeconds());
            if (processEvents)
                QCoreApplication::processEvents();
        }
    }
    // Readings are cleared in every benchmark iteration, so the gap describes the last one only.
    state.counters["gap_ns"] = Clocks().MeanGap();
}
BENCHMARK_CAPTURE(BareLoop, Timed, false)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareLoop, TimedWithProcessEvents, true)->Arg(100000)->Unit(benchmark::kMillisecond);

void WindowBurn(benchmark::State& state, bool realTime)
{
    TfrmVornex& window = Window();
    const int64_t iterations = state.range(0);
    Control<QCheckBox>(window, "cboxGraphRealTime")->setChecked(realTime);
    Control<QComboBox>(window, "cboIterations")->setEditText(QString::number(iterations));
    for (auto _ : state) {
        Clocks().Readings.clear();
        // Two readings per iteration; reserving them keeps the vector from reallocating in the
        // middle of a gap.
        Clocks().Readings.reserve(static_cast<size_t>(2 * iterations));
        window.btnBurnClick();
    }
    if (window.Series1->Count() != iterations)
        state.SkipWithError("not every iteration was plotted");
    state.counters["gap_ns"] = Clocks().MeanGap();
}
BENCHMARK_CAPTURE(WindowBurn, RealTime, true)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WindowBurn, Deferred, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Adds blocks that malloc maps separately, as it does for large requests, to those in its arenas;
// a big buffer would otherwise be missed.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Heap a fresh window holds for 100,000 plotted points, above the same window idle.
void WindowMemoryFor100000Points(benchmark::State& state)
{
    // A window of its own, because the shared one may already hold points from earlier burns.
    TfrmVornex window(Clocks());
    Control<QRadioButton>(window, "rbFib")->setChecked(true);
    Control<QComboBox>(window, "cboN")->setEditText("1");
    window.show();
    Control<QComboBox>(window, "cboIterations")->setEditText("0");
    // A burn of 0 iterations before the idle figure is taken, so that what a first click allocates
    // for good is not charged to the points.
    window.btnBurnClick();
    Clocks().Readings.clear();
    Clocks().Readings.shrink_to_fit();
    const size_t idle = HeapInUse();
    Control<QComboBox>(window, "cboIterations")->setEditText("100000");
    for (auto _ : state)
        window.btnBurnClick();
    Clocks().Readings.clear();
    // clear alone keeps the capacity: 200,000 readings of 8 bytes would add 1.6 MB that is not the
    // window's.
    Clocks().Readings.shrink_to_fit();
    state.counters["added_MB"] = (static_cast<double>(HeapInUse()) - static_cast<double>(idle)) / (1024.0 * 1024.0);
}
BENCHMARK(WindowMemoryFor100000Points)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv);
}
