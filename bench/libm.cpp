// The libm kernel beside the library called bare, side by side in one run: a plain loop calling
// the same fourteen functions on the same arguments as often (bare), one iteration of the kernel
// (kernel), both in calls/s, and the check of a result, the digest over the whole output (check),
// as a share of an iteration. Built with -fno-builtin, as the kernel is, so that the bare loop
// calls the library too.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "CheckShare.h"
#include "burn/BurnRun.h"
#include "burn/Workloads.h"
#include "burn/workloads/LibmWorkload.h"

using namespace vornex;

namespace {

constexpr TSliceInput Input{1, 0};

template <class T>
struct TBareFunction {
    const char* Name;
    T (*Unary)(T);
    T (*Binary)(T, T);
};

constexpr TBareFunction<double> DoubleFunctions[] = {
    {"pow", nullptr, ::pow}, {"exp", ::exp, nullptr}, {"log", ::log, nullptr},     {"sin", ::sin, nullptr},
    {"cos", ::cos, nullptr}, {"tan", ::tan, nullptr}, {"atan2", nullptr, ::atan2},
};

constexpr TBareFunction<long double> LongDoubleFunctions[] = {
    {"powl", nullptr, ::powl}, {"expl", ::expl, nullptr}, {"logl", ::logl, nullptr},     {"sinl", ::sinl, nullptr},
    {"cosl", ::cosl, nullptr}, {"tanl", ::tanl, nullptr}, {"atan2l", nullptr, ::atan2l},
};

// A function with the kernel's arguments in its own precision.
template <class T>
struct TBareCalls {
    explicit TBareCalls(const TBareFunction<T>& function)
        : Function(function),
          Arguments(LibmArguments(function.Name, Input)),
          First(Arguments.First.begin(), Arguments.First.end()),
          Second(Arguments.Second.begin(), Arguments.Second.end())
    {
    }

    void Call() const
    {
        for (size_t i = 0; i < First.size(); ++i)
            benchmark::DoNotOptimize(Function.Unary ? Function.Unary(First[i]) : Function.Binary(First[i], Second[i]));
    }

    TBareFunction<T> Function;
    TLibmArguments Arguments;
    std::vector<T> First;
    std::vector<T> Second;
};

benchmark::Counter CallsPerSecond()
{
    return benchmark::Counter(RegisteredWorkload("libm").Work(RegisteredWorkload("libm").DefaultN, 0),
                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Bare(benchmark::State& state)
{
    std::vector<TBareCalls<double>> doubles(std::begin(DoubleFunctions), std::end(DoubleFunctions));
    std::vector<TBareCalls<long double>> longDoubles(std::begin(LongDoubleFunctions), std::end(LongDoubleFunctions));
    for (auto _ : state)
        for (size_t function = 0; function < doubles.size(); ++function)
            for (int32_t pass = 0; pass < RegisteredWorkload("libm").DefaultN; ++pass) {
                doubles[function].Call();
                longDoubles[function].Call();
            }
    state.counters["calls"] = CallsPerSecond();
}

// A run with the slice's input, as the burn makes one.
struct TLibmBurn {
    TLibmBurn()
    {
        Burn.Begin();
        Burn.Use(RegisteredWorkload("libm"));
        Burn.SetInput(Input);
    }

    long double Iterate() { return Burn.RunIteration(RegisteredWorkload("libm"), RegisteredWorkload("libm").DefaultN); }

    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

void BM_Kernel(benchmark::State& state)
{
    TLibmBurn burn;
    for (auto _ : state)
        burn.Iterate();
    state.counters["calls"] = CallsPerSecond();
}

void BM_Check(benchmark::State& state)
{
    TLibmBurn burn;
    MeasureCheckShare(state, burn, 20);
}

BENCHMARK(BM_Bare)->Name("bare")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kernel)->Name("kernel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)->Name("check")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
