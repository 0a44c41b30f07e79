// The multi-CPU engine against bare timed loops in the same run: how it scales over the
// CPUs, what it adds to each iteration (store, publish, verify), and its memory per record.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

#include "burn/Engine.h"
#include "burn/Workloads.h"
#include "platform/Cpus.h"

using namespace vornex;

namespace {

struct TCase {
    const TWorkload* Workload;
    int32_t N;
};

TEngineSettings Settings(TCase work, std::vector<int> cpus, int64_t iterations)
{
    TEngineSettings settings;
    settings.Workload = work.Workload;
    settings.N = work.N;
    settings.Cpus = std::move(cpus);
    settings.Iterations = iterations;
    return settings;
}

// The engine's iterations per second on one CPU and on every allowed CPU, side by side.
void BM_Scaling(benchmark::State& state, TCase work, bool allCpus, int64_t iterations)
{
    const std::vector<int> cpus = allCpus ? AllowedCpus() : std::vector<int>{AllowedCpus().front()};
    int64_t done = 0;
    for (auto _ : state) {
        TBurnEngine engine(Settings(work, cpus, iterations));
        engine.Start();
        engine.WaitFinished(1e9);
        for (size_t i = 0; i < engine.WorkerCount(); ++i)
            done += engine.Worker(i).Records().Published();
    }
    state.counters["cpus"] = static_cast<double>(cpus.size());
    state.counters["iterations_per_s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Scaling, Fibonacci30_OneCpu, TCase{&RegisteredWorkload("fibonacci"), 30}, false, 40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Scaling, Fibonacci30_AllCpus, TCase{&RegisteredWorkload("fibonacci"), 30}, true, 40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Scaling, Whetstone2000_OneCpu, TCase{&RegisteredWorkload("whetstone"), 2000}, false, 40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Scaling, Whetstone2000_AllCpus, TCase{&RegisteredWorkload("whetstone"), 2000}, true, 40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The bare timed loop a worker would be without the engine: pinned, Start, workload, Stop.
void BareLoop(TCase work, int64_t iterations)
{
    std::thread([&] {
        PinCurrentThread(AllowedCpus().front());
        TStopWatch watch;
        TBurnRun burn(watch);
        burn.Begin();
        for (int64_t i = 0; i < iterations; ++i)
            benchmark::DoNotOptimize(burn.RunIteration(*work.Workload, work.N));
    }).join();
}

void EngineLoop(TCase work, int64_t iterations)
{
    TBurnEngine engine(Settings(work, {AllowedCpus().front()}, iterations));
    engine.Start();
    engine.WaitFinished(1e9);
}

// Per iteration: the engine (CPU clock reads, store, publish, verify) against the bare loop.
void BM_PerIteration(benchmark::State& state, TCase work, bool engine, int64_t iterations)
{
    for (auto _ : state)
        engine ? EngineLoop(work, iterations) : BareLoop(work, iterations);
    state.counters["ns_per_iteration"] = benchmark::Counter(static_cast<double>(state.iterations() * iterations) * 1e-9,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_PerIteration, Fibonacci5_Bare, TCase{&RegisteredWorkload("fibonacci"), 5}, false, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PerIteration, Fibonacci5_Engine, TCase{&RegisteredWorkload("fibonacci"), 5}, true, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PerIteration, Whetstone1_Bare, TCase{&RegisteredWorkload("whetstone"), 1}, false, 200'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PerIteration, Whetstone1_Engine, TCase{&RegisteredWorkload("whetstone"), 1}, true, 200'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PerIteration, Pi1000_Bare, TCase{&RegisteredWorkload("pi"), 1000}, false, 100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PerIteration, Pi1000_Engine, TCase{&RegisteredWorkload("pi"), 1000}, true, 100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the engine does per iteration besides the workload and the clock reads: check the
// result against the expected answer, store the record and publish it. The baseline stores
// the same record in a plain array.
void BM_Bookkeeping(benchmark::State& state, TCase work, bool engine)
{
    TStopWatch watch;
    TBurnRun burn(watch);
    burn.Begin();
    burn.RunIteration(*work.Workload, work.N);
    const TExpectedAnswer expected = AnswerComputed(*work.Workload) ? TExpectedAnswer::Computed(*work.Workload, work.N)
                                                                    : TExpectedAnswer::OfLastIteration(burn);
    constexpr int64_t Capacity = 1 << 20;
    auto store = std::make_unique<TRecordStore>(Capacity);
    std::vector<TIterationRecord> plain(Capacity);
    int64_t count = 0;
    for (auto _ : state) {
        if (count == Capacity) {
            state.PauseTiming();
            store = std::make_unique<TRecordStore>(Capacity);
            count = 0;
            state.ResumeTiming();
        }
        const TIterationRecord record{count, 1e-3, 1e-3, false};
        if (engine) {
            const bool wrong = !expected.Matches(burn);
            // As the worker does: more memory between iterations when the chunk is full.
            if (!store->HasRoom())
                store->Grow();
            store->Append({record.StartNs(), record.WallSeconds, record.CpuSeconds, wrong});
        } else {
            plain[static_cast<size_t>(count)] = record;
            benchmark::ClobberMemory();
        }
        ++count;
    }
}
BENCHMARK_CAPTURE(BM_Bookkeeping, Fibonacci_Baseline, TCase{&RegisteredWorkload("fibonacci"), 30}, false);
BENCHMARK_CAPTURE(BM_Bookkeeping, Fibonacci_Engine, TCase{&RegisteredWorkload("fibonacci"), 30}, true);
BENCHMARK_CAPTURE(BM_Bookkeeping, Whetstone_Baseline, TCase{&RegisteredWorkload("whetstone"), 2000}, false);
BENCHMARK_CAPTURE(BM_Bookkeeping, Whetstone_Engine, TCase{&RegisteredWorkload("whetstone"), 2000}, true);
BENCHMARK_CAPTURE(BM_Bookkeeping, Pi5000_Baseline, TCase{&RegisteredWorkload("pi"), 5000}, false);
BENCHMARK_CAPTURE(BM_Bookkeeping, Pi5000_Engine, TCase{&RegisteredWorkload("pi"), 5000}, true);

// The read of the thread's CPU time each iteration takes, alone: a system call.
void BM_ThreadCpuClock(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ThreadCpuSeconds());
}
BENCHMARK(BM_ThreadCpuClock);

int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Memory the process gains per recorded iteration over a whole run, the engine kept alive.
void BM_MemoryPerIteration(benchmark::State& state)
{
    const int64_t iterations = state.range(0);
    double perIteration = 0.0;
    for (auto _ : state) {
        const int64_t before = ResidentBytes();
        TBurnEngine engine(Settings({&RegisteredWorkload("fibonacci"), 1}, {AllowedCpus().front()}, iterations));
        engine.Start();
        engine.WaitFinished(1e9);
        perIteration = static_cast<double>(ResidentBytes() - before) / static_cast<double>(iterations);
    }
    state.counters["bytes_per_iteration"] = perIteration;
}
BENCHMARK(BM_MemoryPerIteration)
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
