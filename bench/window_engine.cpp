// The window watching a multi-CPU burn, offscreen or, with QT_QPA_PLATFORM=xcb and a DISPLAY, on
// an X server: how soon its thread answers while every CPU burns, what a paint tick costs with a
// long history, what the workers lose to the window against the same run from vornex-cli, and
// the memory a plotted point takes. Each beside a bare baseline in the same run.
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>
#include <vector>

#include "QtBenchmarkMain.h"
#include "WindowControls.h"
#include "burn/RecordStore.h"
#include "chart/TChart.h"
#include "cli/CliMain.h"
#include "frontend/CpuTableModel.h"
#include "frontend/LiveRun.h"
#include "frontend/TSaveDialog.h"
#include "frontend/ufrmDravel.h"
#include "platform/Cpus.h"

using namespace vornex;

namespace {

constexpr int DeadlineMs = 600000;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A window set to burn every CPU with Fibonacci of n.
std::unique_ptr<TfrmVornex> EngineWindow(const char* n, const char* iterations)
{
    auto window = std::make_unique<TfrmVornex>();
    QComboBox* cpus = Control<QComboBox>(*window, "cboCpus");
    cpus->setCurrentIndex(cpus->findText("Every CPU", Qt::MatchStartsWith));
    Control<QRadioButton>(*window, "rbFib")->setChecked(true);
    Control<QComboBox>(*window, "cboN")->setEditText(n);
    Control<QComboBox>(*window, "cboIterations")->setEditText(iterations);
    window->show();
    QCoreApplication::processEvents();
    return window;
}

// Sleeps in the event loop between events, as the window's own loop does. (The overload of
// processEvents with a time limit never sleeps: waiting with it would burn a CPU the workers need.)
void WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    QTimer deadline;
    deadline.start(1000);
    while (!done() && waited.elapsed() < DeadlineMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void RunToTheEnd(TfrmVornex& window)
{
    Control<QPushButton>(window, "btnBurn")->click();
    WaitUntil([&] { return !window.EngineRunning(); });
}

// --- Answering while every CPU burns --------------------------------------------------------

const QEvent::Type TimedEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct TTimedEvent : QEvent {
    explicit TTimedEvent(int64_t postedNs) : QEvent(TimedEventType), PostedNs(postedNs) {}
    int64_t PostedNs;
};

// Lives on the window's thread and notes how long each event waited there.
class TLatencyProbe : public QObject {
public:
    std::vector<double> DelaysMs;

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == TimedEventType)
            DelaysMs.push_back(static_cast<double>(NowNs() - static_cast<TTimedEvent*>(event)->PostedNs) / 1e6);
    }
};

constexpr size_t PostedEvents = 800;

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// Events posted from another thread every 5 ms for 4 s; arg 1 while the window's engine burns
// every CPU, 0 with the window idle (the baseline).
void BM_EventLatency(benchmark::State& state)
{
    const bool burning = state.range(0) != 0;
    std::vector<double> delays;
    for (auto _ : state) {
        auto window = EngineWindow("30", "100000");
        TLatencyProbe probe;
        if (burning) {
            Control<QPushButton>(*window, "btnBurn")->click();
            // Past the start, so that the workers burn from the first event on.
            QElapsedTimer started;
            started.start();
            WaitUntil([&] { return started.elapsed() >= 1000; });
        }
        std::thread poster([&] {
            for (size_t i = 0; i < PostedEvents; ++i) {
                QCoreApplication::postEvent(&probe, new TTimedEvent(NowNs()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        WaitUntil([&] { return probe.DelaysMs.size() == PostedEvents; });
        poster.join();
        if (burning && !window->EngineRunning())
            state.SkipWithError("the burn ended before the events did");
        if (burning) {
            Control<QPushButton>(*window, "btnStop")->click();
            WaitUntil([&] { return !window->EngineRunning(); });
        }
        delays.insert(delays.end(), probe.DelaysMs.begin(), probe.DelaysMs.end());
    }
    state.counters["events"] = static_cast<double>(delays.size());
    state.counters["p50_ms"] = Percentile(delays, 0.50);
    state.counters["p99_ms"] = Percentile(delays, 0.99);
    state.counters["max_ms"] = Percentile(delays, 1.0);
}
BENCHMARK(BM_EventLatency)->ArgName("burning")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- A paint tick with a long history -------------------------------------------------------

constexpr int TickCpus = 16;
constexpr int64_t NewPerTick = 10;
// Few new times beside the histories, so that every history fills nearly the plot's whole width
// throughout and the drawing itself costs alike.
constexpr int64_t Ticks = 100;

// A store with `count` records, as a worker leaves it.
std::unique_ptr<TRecordStore> Filled(int64_t count, const std::function<double(int64_t)>& time)
{
    auto store = std::make_unique<TRecordStore>(count);
    for (int64_t k = 0; k < count; ++k) {
        if (!store->HasRoom())
            store->Grow();
        store->Append({0, time(k), 0.001, 0});
    }
    return store;
}

// Sixteen CPUs' records as their workers left them: `history` each, and the ticks' new ones.
struct TTickFixture {
    explicit TTickFixture(int64_t history)
    {
        chart.resize(641, 274);
        chart.BottomAxis().SetAutomaticMaximum(false);
        chart.BottomAxis().SetMaximum(static_cast<double>(history + NewPerTick * Ticks));
        chart.show();
        std::vector<int> cpus(TickCpus);
        for (int i = 0; i < TickCpus; ++i) {
            cpus[static_cast<size_t>(i)] = i;
            stores.push_back(Filled(history + NewPerTick * Ticks, [i](int64_t k) {
                return 0.001 * (1.0 + 0.1 * static_cast<double>((k * 7 + i) % 13));
            }));
        }
        live.emplace(chart, table, cpus, history + NewPerTick * Ticks);
        published = history;
        Tick();
        chart.Repaint();
    }

    // What the window does with each tick's records, its repaint aside.
    void Tick()
    {
        for (size_t i = 0; i < stores.size(); ++i)
            live->Take(i, stores[i]->View(published));
        table.Publish();
    }

    TChart chart;
    TCpuTableModel table;
    std::vector<std::unique_ptr<TRecordStore>> stores;
    std::optional<TLiveRun> live;
    int64_t published = 0;
};

// Arg: the times each CPU had before. Flat in it means no cost grows with the history.
void BM_PaintTick(benchmark::State& state, bool repaint)
{
    TTickFixture fixture(state.range(0));
    for (auto _ : state) {
        fixture.published += NewPerTick;
        fixture.Tick();
        if (repaint)
            fixture.chart.Repaint();
    }
}
BENCHMARK_CAPTURE(BM_PaintTick, Take, false)
    ->ArgName("history")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(Ticks)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PaintTick, TakeAndRepaint, true)
    ->ArgName("history")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(Ticks)
    ->Unit(benchmark::kMicrosecond);

// The baseline: reading each tick's new times and nothing more.
void BM_PaintTickBaseline(benchmark::State& state)
{
    std::vector<std::unique_ptr<TRecordStore>> stores;
    for (int i = 0; i < TickCpus; ++i)
        stores.push_back(Filled(state.range(0) + NewPerTick * Ticks, [](int64_t) { return 0.001; }));
    int64_t published = state.range(0);
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& store : stores)
            for (int64_t k = published; k < published + NewPerTick; ++k)
                sum += (*store)[k].WallSeconds;
        benchmark::DoNotOptimize(sum);
        published += NewPerTick;
    }
}
BENCHMARK(BM_PaintTickBaseline)
    ->ArgName("history")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(Ticks)
    ->Unit(benchmark::kMicrosecond);

// --- What the workers lose to the window ----------------------------------------------------

const char* const ThroughputN = "27";
const char* const ThroughputIterations = "3000";

double AverageOf(const std::string& jsonFile)
{
    std::ifstream in(jsonFile);
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    return json.is_discarded() ? 0.0 : json["statistics"]["average_s"].get<double>();
}

double CliAverage(const std::string& dir)
{
    std::FILE* out = std::fopen("/dev/null", "w");
    RunCli({"--cpus", "all", "--workload", "fibonacci", "--n", ThroughputN, "--iterations", ThroughputIterations,
            "--json", dir + "/cli.json"},
           out, out, {});
    std::fclose(out);
    return AverageOf(dir + "/cli.json");
}

double ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Adds to `busyPct` the share of one CPU that the window's thread took while the workers burned.
double WindowAverage(const std::string& dir, double& busyPct)
{
    auto window = EngineWindow(ThroughputN, ThroughputIterations);
    const double cpuBefore = ThreadCpuNs();
    const int64_t wallBefore = NowNs();
    RunToTheEnd(*window);
    busyPct += (ThreadCpuNs() - cpuBefore) / static_cast<double>(NowNs() - wallBefore) * 100.0;
    SetSaveDialogPrompt(
        [&](const TSaveDialog&) { return std::optional<QString>(QString::fromStdString(dir + "/window.json")); });
    Control<QPushButton>(*window, "btnSaveJson")->click();
    SetSaveDialogPrompt(nullptr);
    return AverageOf(dir + "/window.json");
}

// The same all-CPU run from vornex-cli (the baseline) and from the window, alternately, so that
// the machine's other load falls on both alike: their mean iteration times.
void BM_WorkerThroughputLoss(benchmark::State& state)
{
    const std::string dir
        = (std::filesystem::temp_directory_path() / ("vornex-bench-window-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    double cli = 0.0;
    double window = 0.0;
    double windowBusyPct = 0.0;
    int64_t round = 0;
    for (auto _ : state) {
        if (round++ % 2 == 0) {
            cli += CliAverage(dir);
            window += WindowAverage(dir, windowBusyPct);
        } else {
            window += WindowAverage(dir, windowBusyPct);
            cli += CliAverage(dir);
        }
    }
    std::filesystem::remove_all(dir);
    const auto rounds = static_cast<double>(round);
    state.counters["cli_iteration_us"] = cli / rounds * 1e6;
    state.counters["window_iteration_us"] = window / rounds * 1e6;
    state.counters["loss_pct"] = (window / cli - 1.0) * 100.0;
    state.counters["window_thread_cpu_pct"] = windowBusyPct / rounds;
}
BENCHMARK(BM_WorkerThroughputLoss)->Iterations(6)->Unit(benchmark::kMillisecond);

// --- Memory per plotted point ----------------------------------------------------------------

int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

int64_t HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// The process's resident high-water mark since the last ResetPeakResident.
int64_t PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// Every CPU burns Fibonacci of 1 (arg iterations each), above the same window idle: what it
// holds while the run goes on (sampled between ticks), its high-water mark including the end of
// the run, where the records are kept in fewer bytes, and what it holds once the run is over.
void BM_MemoryPerPlottedPoint(benchmark::State& state)
{
    const int64_t iterations = state.range(0);
    double runningPerPoint = 0.0;
    double peakPerPoint = 0.0;
    double afterPerPoint = 0.0;
    double heapPerPoint = 0.0;
    for (auto _ : state) {
        auto window = EngineWindow("1", "1");
        RunToTheEnd(*window);
        const int64_t idleResident = ResidentBytes();
        const int64_t idleHeap = HeapBytes();
        Control<QComboBox>(*window, "cboIterations")->setEditText(QString::number(iterations));
        if (!ResetPeakResident())
            state.SkipWithError("the resident high-water mark cannot be reset");
        int64_t running = idleResident;
        QTimer sampling;
        sampling.callOnTimeout([&] { running = std::max(running, ResidentBytes()); });
        sampling.start(5);
        RunToTheEnd(*window);
        sampling.stop();
        const auto points = static_cast<double>(iterations * static_cast<int64_t>(AllowedCpus().size()));
        runningPerPoint = static_cast<double>(running - idleResident) / points;
        peakPerPoint = static_cast<double>(PeakResidentBytes() - idleResident) / points;
        afterPerPoint = static_cast<double>(ResidentBytes() - idleResident) / points;
        heapPerPoint = static_cast<double>(HeapBytes() - idleHeap) / points;
    }
    state.counters["running_B_per_point"] = runningPerPoint;
    state.counters["peak_B_per_point"] = peakPerPoint;
    state.counters["after_B_per_point"] = afterPerPoint;
    state.counters["after_heap_B_per_point"] = heapPerPoint;
}
BENCHMARK(BM_MemoryPerPlottedPoint)->Arg(500000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv);
}
