// The streamed statistics and the chart's series against a bare loop that only sums the same
// synthetic iteration times, side by side in one run: what feeding them adds to an iteration
// (ns_per_iteration), back to back and between the iterations of a short kernel; the same on a
// machine of 256 CPUs whose runs grow from 10^6 to 10^9 iterations, with the memory they hold
// (bytes_held by their own count, resident_growth by the system's); the per-second aggregate a
// log would write (buckets_per_line); and the statistics from a summary against
// ComputeStatistics over the records it replaces.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "burn/DecimatedSeries.h"
#include "burn/RecordStore.h"
#include "burn/Statistics.h"
#include "burn/TimeSummary.h"
#include "common/SeededRandom.h"

using namespace vornex;

namespace {

constexpr int Cpus = 256;
// Iterations fed at a time: a second of a 1 ms kernel.
constexpr int64_t Block = 1000;

// A 1 ms kernel's times, 10 % apart; one iteration in 1,024 preempted for 1 to 8 time slices
// of 4 ms.
class TSyntheticTimes {
public:
    explicit TSyntheticTimes(uint64_t seed) : FRandom(seed) {}

    double Cpu() const { return FCpu; }
    double Next()
    {
        const uint64_t bits = FRandom.Next();
        FCpu = 1e-3 * (1.0 + 0.1 * static_cast<double>(bits >> 11) * 0x1.0p-53);
        if ((bits & 1023) != 0)
            return FCpu;
        return FCpu + 4e-3 * static_cast<double>(1 + ((bits >> 10) & 7));
    }

private:
    TSeededRandom FRandom;
    double FCpu = 0.0;
};

struct TBare {
    double Sum = 0.0;

    void Add(double wall, double) { Sum += wall; }
    size_t BytesHeld() const { return 0; }
};

struct TFedSummary {
    TTimeSummary Summary;

    void Add(double wall, double cpu) { Summary.Add(wall, cpu); }
    size_t BytesHeld() const { return Summary.BytesHeld(); }
};

struct TFedSeries {
    TDecimatedSeries Series;

    void Add(double wall, double) { Series.Add(wall); }
    size_t BytesHeld() const { return Series.BytesHeld(); }
};

// What a CPU would keep: its summary and its chart's series.
struct TFedBoth {
    TTimeSummary Summary;
    TDecimatedSeries Series;

    void Add(double wall, double cpu)
    {
        Summary.Add(wall, cpu);
        Series.Add(wall);
    }
    size_t BytesHeld() const { return Summary.BytesHeld() + Series.BytesHeld(); }
};

template <class TFed>
void Feed(TFed& fed, TSyntheticTimes& times, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        const double wall = times.Next();
        fed.Add(wall, times.Cpu());
    }
    benchmark::DoNotOptimize(fed);
}

void SetPerIteration(benchmark::State& state, int64_t iterations)
{
    state.counters["ns_per_iteration"] = benchmark::Counter(static_cast<double>(iterations) * 1e-9,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class TFed>
void BM_OneCpu(benchmark::State& state)
{
    TFed fed;
    TSyntheticTimes times(1);
    for (auto _ : state)
        Feed(fed, times, Block);
    SetPerIteration(state, state.iterations() * Block);
    state.counters["bytes_held"] = static_cast<double>(fed.BytesHeld());
}
BENCHMARK(BM_OneCpu<TBare>)->Name("BM_OneCpu/bare");
BENCHMARK(BM_OneCpu<TFedSummary>)->Name("BM_OneCpu/summary");
BENCHMARK(BM_OneCpu<TFedSeries>)->Name("BM_OneCpu/series");
BENCHMARK(BM_OneCpu<TFedBoth>)->Name("BM_OneCpu/summary_and_series");

// Fed back to back, the figures' updates wait on each other through memory; between iterations
// of a kernel, as the burn feeds them, those waits overlap the kernel's work. This kernel is a
// chain of `steps` dependent multiply-adds, about 4 cycles each.
template <class TFed>
void BM_BesideKernel(benchmark::State& state)
{
    const int64_t steps = state.range(0);
    TFed fed;
    TSyntheticTimes times(1);
    uint64_t kernel = 1;
    for (auto _ : state) {
        for (int64_t i = 0; i < Block; ++i) {
            for (int64_t step = 0; step < steps; ++step)
                kernel = kernel * 6364136223846793005ULL + 1442695040888963407ULL;
            benchmark::DoNotOptimize(kernel);
            const double wall = times.Next();
            fed.Add(wall, times.Cpu());
        }
        benchmark::DoNotOptimize(fed);
    }
    SetPerIteration(state, state.iterations() * Block);
}
BENCHMARK(BM_BesideKernel<TBare>)->Name("BM_BesideKernel/bare")->ArgName("steps")->Arg(16)->Arg(64);
BENCHMARK(BM_BesideKernel<TFedBoth>)->Name("BM_BesideKernel/summary_and_series")->ArgName("steps")->Arg(16)->Arg(64);

int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Every CPU fed a second's iterations in turn until the machine has run `state.range(0)`, once:
// what the run holds at its end is what it took.
template <class TFed>
void BM_Machine(benchmark::State& state)
{
    const int64_t perCpu = state.range(0) / Cpus;
    std::vector<TFed> fed(Cpus);
    std::vector<TSyntheticTimes> times;
    for (int cpu = 0; cpu < Cpus; ++cpu)
        times.emplace_back(cpu);
    const int64_t constructed = ResidentBytes();
    for (auto _ : state)
        for (int64_t done = 0; done < perCpu; done += Block)
            for (int cpu = 0; cpu < Cpus; ++cpu)
                Feed(fed[cpu], times[cpu], std::min(Block, perCpu - done));
    const int64_t grown = ResidentBytes() - constructed;
    size_t bytes = 0;
    for (const TFed& one : fed)
        bytes += one.BytesHeld();
    SetPerIteration(state, perCpu * Cpus);
    state.counters["bytes_held"]
        = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["bytes_per_cpu"] = static_cast<double>(bytes) / Cpus;
    state.counters["resident_growth"]
        = benchmark::Counter(static_cast<double>(grown), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
#define MACHINE_SIZES Arg(1'000'000)->Arg(10'000'000)->Arg(100'000'000)->Arg(1'000'000'000)
BENCHMARK(BM_Machine<TBare>)->Name("BM_Machine/bare")->MACHINE_SIZES->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Machine<TFedBoth>)
    ->Name("BM_Machine/summary_and_series")
    ->MACHINE_SIZES->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A second of one CPU: its iterations into the second's summary, which then gives its line
// (totals and non-empty buckets), merges into the run's and starts over.
void BM_SecondLine(benchmark::State& state)
{
    TTimeSummary run;
    TTimeSummary second;
    TSyntheticTimes times(2);
    int64_t buckets = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < Block; ++i) {
            const double wall = times.Next();
            second.Add(wall, times.Cpu());
        }
        const std::vector<TBucketCount> line = second.Histogram().NonEmpty();
        buckets += static_cast<int64_t>(line.size());
        run.Merge(second.Totals(), line);
        second.Clear();
    }
    state.counters["buckets_per_line"] = static_cast<double>(buckets) / static_cast<double>(state.iterations());
    state.counters["bytes_held"] = static_cast<double>(run.BytesHeld() + second.BytesHeld());
}
BENCHMARK(BM_SecondLine)->Unit(benchmark::kMicrosecond);

// `count` iterations of the synthetic kernel, or spread evenly in logarithm over 1 ns to 10^4 s,
// which takes nearly every page of a histogram.
std::vector<TIterationRecord> Records(int64_t count, bool everyRange)
{
    TSyntheticTimes times(3);
    TSeededRandom random(4);
    std::vector<TIterationRecord> records;
    for (int64_t i = 0; i < count; ++i) {
        const double wall = everyRange ? std::exp(random.Uniform(std::log(1e-9), std::log(1e4))) : times.Next();
        records.emplace_back(i, wall, everyRange ? wall : times.Cpu(), false);
    }
    return records;
}

void BM_StatisticsFromSummary(benchmark::State& state)
{
    TTimeSummary summary;
    for (const TIterationRecord& record : Records(state.range(0), state.range(1) != 0))
        summary.Add(record.WallSeconds, record.CpuSeconds);
    for (auto _ : state)
        benchmark::DoNotOptimize(summary.Statistics());
    state.counters["buckets"] = static_cast<double>(summary.Histogram().NonEmpty().size());
}

void BM_ComputeStatistics(benchmark::State& state)
{
    const std::vector<TIterationRecord> records = Records(state.range(0), state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeStatistics(records));
}
#define STATISTICS_CASES ArgNames({"iterations", "every_range"})->Args({1'000'000, 0})->Args({1'000'000, 1})
BENCHMARK(BM_StatisticsFromSummary)->STATISTICS_CASES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeStatistics)->STATISTICS_CASES->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
