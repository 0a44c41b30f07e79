/*
 * Runs the same count of timed Fibonacci(1) calls in two ways: in a plain loop around a
 * TStopWatch, and through RunCli with the arguments a command line would give. Both report seconds
 * per iteration through one helper, so the difference between the two figures is what the tool
 * adds to each iteration. The tool's output goes into a directory of the process's own, removed at
 * the end.
 */
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/CliMain.h"
#include "timing/TALMO_Common.h"

using namespace vornex;

// The tool's cost per iteration against a bare timed loop over the same call.
namespace {

constexpr int32_t Iterations = 100000;

void SetPerIteration(benchmark::State& state)
{
    // The library multiplies the value by the passes of the state loop and divides by the time;
    // kInvert turns that into time per iteration. A pass of 5 ms gives 5e-3 / 100000 = 50 ns.
    state.counters["s_per_iteration"]
        = benchmark::Counter(Iterations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BareTimedLoop(benchmark::State& state)
{
    TStopWatch watch;
    watch.SetMode(smPerformanceCounter);
    for (auto _ : state) {
        for (int32_t i = 0; i < Iterations; ++i) {
            watch.Start();
            Fibonacci(1);
            watch.Stop();
            benchmark::DoNotOptimize(watch.ElapsedSeconds());
        }
    }
    SetPerIteration(state);
}
BENCHMARK(BM_BareTimedLoop)->Unit(benchmark::kMillisecond);

// Arguments: standard output to a file (1) or /dev/null (0); a JSON file asked for (1),
// which keeps every time, or not (0).
void BM_Tool(benchmark::State& state)
{
    const std::string dir
        = (std::filesystem::temp_directory_path() / ("vornex-bench-cli-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    std::FILE* out = std::fopen(state.range(0) ? (dir + "/out.txt").c_str() : "/dev/null", "w");
    std::FILE* err = std::fopen("/dev/null", "w");
    std::vector<std::string> args{"--workload", "fibonacci", "--n", "1", "--iterations", std::to_string(Iterations)};
    if (state.range(1))
        args.insert(args.end(), {"--json", dir + "/run.json"});
    for (auto _ : state) {
        if (RunCli(args, out, err, {}) != 0)
            state.SkipWithError("the tool failed");
        // Each run writes over the last one's output, so the file doesn't grow with the number of
        // passes.
        std::rewind(out);
    }
    SetPerIteration(state);
    std::fclose(out);
    std::fclose(err);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Tool)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"to_file", "json"})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
