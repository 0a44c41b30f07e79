// The answers a run checks against are computed once before it starts: their cost beside
// one iteration of the workload they check, for the n values the window offers.
#include "burn/ReferenceAnswers.h"
#include "timing/CalculatePi.h"
#include "timing/TALMO_Common.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using namespace vornex;

namespace {

void BM_PiReference(benchmark::State& state)
{
    for (auto _ : state) {
        auto n = static_cast<int32_t>(state.range(0));
        benchmark::DoNotOptimize(n);
        const vornex::TPiReference reference = vornex::PiReference(n);
        benchmark::DoNotOptimize(reference.Text.data());
    }
}

void BM_CalculatePi(benchmark::State& state)
{
    for (auto _ : state) {
        auto n = static_cast<int32_t>(state.range(0));
        benchmark::DoNotOptimize(n);
        std::string result;
        CalculatePi(n, result);
        benchmark::DoNotOptimize(result.data());
    }
}

template <int32_t (*Function)(int32_t)>
void BM_Fibonacci(benchmark::State& state)
{
    for (auto _ : state) {
        auto n = static_cast<int32_t>(state.range(0));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(Function(n));
    }
}

BENCHMARK(BM_PiReference)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculatePi)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fibonacci<vornex::FibonacciReference>)->Name("BM_FibonacciReference")->Arg(30)->Arg(46);
BENCHMARK(BM_Fibonacci<Fibonacci>)->Name("BM_Fibonacci")->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
