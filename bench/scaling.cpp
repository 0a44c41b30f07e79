// The fma workload on the best code path this CPU has, on one CPU and on every allowed CPU at
// once, one pinned thread each, side by side in one run: total GFLOP/s of each (one_GFLOPs,
// all_GFLOPs), their ratio (scaling) and that ratio per CPU (scaling_per_cpu), with the time
// of a round on every CPU. A round's time is the wall time of its slowest thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "burn/BurnRun.h"
#include "burn/Workloads.h"
#include "burn/workloads/FmaKernels.h"
#include "platform/CpuFeatures.h"
#include "platform/Cpus.h"

using namespace vornex;

namespace {

// Iterations each thread runs in a round: long enough that the threads' uneven start after the
// barrier weighs little.
constexpr int IterationsPerRound = 10;

// A thread pinned to each CPU, each with a run of its own made on it (where the test sets the
// thread's floating-point unit), started before any round and kept between rounds.
class TCrew {
public:
    explicit TCrew(const std::vector<int>& cpus)
        : FCpus(cpus), FSeconds(cpus.size()), FFailures(cpus.size()), FStart(Members()), FDone(Members())
    {
        for (size_t member = 0; member < cpus.size(); ++member)
            FThreads.emplace_back([this, member] { Serve(member); });
    }
    ~TCrew()
    {
        FStopping = true;
        FStart.arrive_and_wait();
        for (std::thread& thread : FThreads)
            thread.join();
    }
    TCrew(const TCrew&) = delete;
    TCrew& operator=(const TCrew&) = delete;

    // The first `active` threads each run a round of iterations at once; the slowest one's time.
    double Round(size_t active)
    {
        FActive = active;
        FStart.arrive_and_wait();
        FDone.arrive_and_wait();
        return *std::max_element(FSeconds.begin(), FSeconds.begin() + static_cast<ptrdiff_t>(active));
    }

    // Why a thread could not run, empty when every one could; after a round.
    std::string Failure() const
    {
        for (const std::string& failure : FFailures)
            if (!failure.empty())
                return failure;
        return {};
    }

private:
    std::ptrdiff_t Members() const { return static_cast<std::ptrdiff_t>(FCpus.size()) + 1; }

    void Serve(size_t member)
    {
        std::optional<TStopWatch> watch;
        std::optional<TBurnRun> burn;
        try {
            PinCurrentThread(FCpus[member]);
            watch.emplace();
            burn.emplace(*watch);
            burn->Begin();
            burn->Use(RegisteredWorkload("fma"));
            burn->SetInput({1, static_cast<int64_t>(member)});
        } catch (const std::exception& error) {
            FFailures[member] = "CPU " + std::to_string(FCpus[member]) + ": " + error.what();
        }
        for (;;) {
            FStart.arrive_and_wait();
            if (FStopping)
                return;
            if (member < FActive && FFailures[member].empty())
                FSeconds[member] = RoundSeconds(*burn);
            FDone.arrive_and_wait();
        }
    }

    static double RoundSeconds(TBurnRun& burn)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < IterationsPerRound; ++i)
            burn.RunIteration(RegisteredWorkload("fma"), RegisteredWorkload("fma").DefaultN);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        return spent.count();
    }

    std::vector<int> FCpus;
    std::vector<double> FSeconds;
    std::vector<std::string> FFailures;
    size_t FActive = 0;
    std::atomic<bool> FStopping = false;
    std::barrier<> FStart;
    std::barrier<> FDone;
    std::vector<std::thread> FThreads;
};

// Interleaved, so that the load of the machine at any moment weighs on both alike.
void BM_Scaling(benchmark::State& state)
{
    const std::vector<int> cpus = AllowedCpus();
    TCrew crew(cpus);
    crew.Round(cpus.size());
    if (const std::string failure = crew.Failure(); !failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    double oneSeconds = 0;
    double allSeconds = 0;
    for (auto _ : state) {
        oneSeconds += crew.Round(1);
        const double all = crew.Round(cpus.size());
        state.SetIterationTime(all);
        allSeconds += all;
    }
    const double operations = RegisteredWorkload("fma").Work(RegisteredWorkload("fma").DefaultN, 0) * IterationsPerRound
        * static_cast<double>(state.iterations());
    const double one = operations / oneSeconds / 1e9;
    const double all = operations * static_cast<double>(cpus.size()) / allSeconds / 1e9;
    state.counters["cpus"] = static_cast<double>(cpus.size());
    state.counters["one_GFLOPs"] = one;
    state.counters["all_GFLOPs"] = all;
    state.counters["scaling"] = all / one;
    state.counters["scaling_per_cpu"] = all / one / static_cast<double>(cpus.size());
}

void Register()
{
    const std::string level(FmaLevelName(ChooseFmaLevel({}, FeaturesOfThisCpu())));
    benchmark::RegisterBenchmark(("fma/" + level).c_str(), BM_Scaling)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// What this machine has decides what is registered, before the benchmark library's main runs.
const bool Registered = (Register(), true);

} // namespace

BENCHMARK_MAIN();
