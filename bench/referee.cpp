// What refereeing costs a burn of every CPU: the engine's iterations per second, with its answers
// known at build or decided by passes on other cores, against bare pinned loops of the same kernel
// on the same CPUs in the same run, whose inputs change every slice but are never checked.
// `share_of_bare` is the engine's throughput over the bare loops'.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "burn/BurnRun.h"
#include "burn/Engine.h"
#include "burn/Workloads.h"
#include "common/Duration.h"
#include "platform/Cpus.h"
#include "timing/TALMO_Common.h"

using namespace vornex;

namespace {

constexpr double BurnSeconds = 6.0;

struct TCase {
    const TWorkload* Workload;
    uint64_t BufferBytes;
};

// Bare loops, one pinned thread a CPU, new input every second: iterations a second in all.
double BareRate(const TCase& work, const std::vector<int>& cpus)
{
    std::atomic<int64_t> done{0};
    const int64_t untilNs = MonotonicNs() + SaturatedNanoseconds(BurnSeconds);
    std::vector<std::thread> threads;
    for (const int cpu : cpus)
        threads.emplace_back([&, cpu] {
            PinCurrentThread(cpu);
            TStopWatch watch;
            TBurnRun burn(watch);
            burn.Begin();
            burn.Use(*work.Workload, {}, ~uint64_t{0}, work.BufferBytes);
            int64_t own = 0;
            for (int64_t slice = -1, now = MonotonicNs(); now < untilNs; now = MonotonicNs()) {
                if (const int64_t current = (untilNs - now) / 1'000'000'000; current != slice) {
                    slice = current;
                    burn.SetInput({1, slice});
                }
                burn.RunIteration(*work.Workload, work.Workload->DefaultN);
                ++own;
            }
            done += own;
        });
    for (std::thread& thread : threads)
        thread.join();
    return static_cast<double>(done.load()) / BurnSeconds;
}

double EngineRate(const TCase& work, const std::vector<int>& cpus)
{
    TEngineSettings settings;
    settings.Workload = work.Workload;
    settings.N = work.Workload->DefaultN;
    settings.Cpus = cpus;
    settings.DurationSeconds = BurnSeconds;
    settings.Seed = 1;
    settings.BufferBytes = work.BufferBytes;
    TBurnEngine engine(settings);
    engine.Start();
    engine.WaitFinished(1e9);
    int64_t done = 0;
    for (size_t i = 0; i < engine.WorkerCount(); ++i)
        done += engine.Worker(i).Records().Published();
    return static_cast<double>(done) / BurnSeconds;
}

// The two alternate, so that a change in the machine's load weighs on both alike.
void BM_RefereeCost(benchmark::State& state, TCase work)
{
    const std::vector<int> cpus = AllowedCpus();
    double bare = 0.0;
    double engine = 0.0;
    for (auto _ : state) {
        bare += BareRate(work, cpus);
        engine += EngineRate(work, cpus);
    }
    state.counters["bare_iterations_per_s"] = bare / static_cast<double>(state.iterations());
    state.counters["engine_iterations_per_s"] = engine / static_cast<double>(state.iterations());
    state.counters["share_of_bare"] = engine / bare;
}
BENCHMARK_CAPTURE(BM_RefereeCost, Int, TCase{&RegisteredWorkload("int"), 0})->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RefereeCost, Fma, TCase{&RegisteredWorkload("fma"), 0})->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RefereeCost, Memory64M, TCase{&RegisteredWorkload("memory"), uint64_t{64} << 20})
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
