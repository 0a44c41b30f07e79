#include <benchmark/benchmark.h>

#include "QtBenchmarkMain.h"
#include "chart/TChart.h"

using namespace vornex;

namespace {

// What the burn run does with each real-time point: add it, read the extremes, let the
// window handle its events. The per-point cost must not grow with the number of points.
void BM_ChartAddPointsOneByOne(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    TChart chart;
    chart.resize(641, 274);
    chart.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        chart.Series1().Clear();
        chart.Repaint();
        state.ResumeTiming();
        for (int i = 0; i < points; ++i) {
            chart.Series1().AddY(0.5 + 0.001 * (i % 97));
            benchmark::DoNotOptimize(chart.Series1().MaxYValue());
            benchmark::DoNotOptimize(chart.Series1().MinYValue());
            QCoreApplication::processEvents();
        }
    }
    state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations()) * points,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChartAddPointsOneByOne)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv);
}
