// The fma workload against the core's own limit, side by side in one run, for every code path
// this CPU has: a bare loop of independent multiply-adds (peak), one iteration of the workload
// (kernel), both in GFLOP/s, and the check of a result, the digest over the whole output
// (check), as a share of an iteration.

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "CheckShare.h"
#include "burn/BurnRun.h"
#include "burn/Workloads.h"
#include "burn/workloads/FmaKernels.h"
#include "platform/CpuFeatures.h"

using namespace vornex;

namespace {

// Loop steps a peak measurement repeats.
constexpr int64_t PeakSteps = 1 << 16;
// 12 chains: more than the multiply-add units' latency times their number on current cores.
constexpr size_t Chains = 12;
constexpr size_t Sse2Chains = 7;

// The optimizer cannot see the 1 and the 0 that keep the chains' values unchanged, so it keeps
// every operation. A macro, so that the registers are those of the calling function's target.
#define HideFromOptimizer(one, zero) asm("" : "+v"(one), "+v"(zero))

// SSE2 has no fused multiply-add: 7 chains of multiplies and 7 of adds fill the multiply and
// add pipes as far as the 16 registers allow, with the two constants.
[[gnu::noinline]] double PeakSse2(int64_t steps)
{
    __m128d one = _mm_set1_pd(1.0);
    __m128d zero = _mm_setzero_pd();
    HideFromOptimizer(one, zero);
    __m128d products[Sse2Chains];
    __m128d sums[Sse2Chains];
    for (size_t chain = 0; chain < Sse2Chains; ++chain) {
        products[chain] = one;
        sums[chain] = zero;
    }
    for (int64_t step = 0; step < steps; ++step)
        for (size_t chain = 0; chain < Sse2Chains; ++chain) {
            products[chain] = _mm_mul_pd(products[chain], one);
            sums[chain] = _mm_add_pd(sums[chain], zero);
        }
    __m128d total = zero;
    for (size_t chain = 0; chain < Sse2Chains; ++chain)
        total = _mm_add_pd(total, _mm_add_pd(products[chain], sums[chain]));
    return _mm_cvtsd_f64(total);
}

[[gnu::noinline, gnu::target("avx2,fma")]] double PeakAvx2(int64_t steps)
{
    __m256d one = _mm256_set1_pd(1.0);
    __m256d zero = _mm256_setzero_pd();
    HideFromOptimizer(one, zero);
    __m256d sums[Chains];
    for (__m256d& sum : sums)
        sum = one;
    for (int64_t step = 0; step < steps; ++step)
        for (__m256d& sum : sums)
            sum = _mm256_fmadd_pd(sum, one, zero);
    __m256d total = zero;
    for (const __m256d sum : sums)
        total = _mm256_add_pd(total, sum);
    return _mm256_cvtsd_f64(total);
}

[[gnu::noinline, gnu::target("avx512f")]] double PeakAvx512(int64_t steps)
{
    __m512d one = _mm512_set1_pd(1.0);
    __m512d zero = _mm512_setzero_pd();
    HideFromOptimizer(one, zero);
    __m512d sums[Chains];
    for (__m512d& sum : sums)
        sum = one;
    for (int64_t step = 0; step < steps; ++step)
        for (__m512d& sum : sums)
            sum = _mm512_fmadd_pd(sum, one, zero);
    __m512d total = zero;
    for (const __m512d sum : sums)
        total = _mm512_add_pd(total, sum);
    return _mm512_cvtsd_f64(total);
}

struct TPeak {
    double (*Loop)(int64_t steps);
    // Floating-point operations of one step: lanes times operations, a fused one counting two.
    double Operations;
};

// In TFmaLevel's order.
constexpr std::array<TPeak, 3> Peaks{
    {{PeakSse2, 2 * Sse2Chains * 2.0}, {PeakAvx2, Chains * 4 * 2.0}, {PeakAvx512, Chains * 8 * 2.0}}};

benchmark::Counter GigaflopsPerSecond(double operationsPerIteration)
{
    return benchmark::Counter(operationsPerIteration / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Peak(benchmark::State& state, TFmaLevel level)
{
    const TPeak& peak = Peaks.at(static_cast<size_t>(level));
    for (auto _ : state)
        benchmark::DoNotOptimize(peak.Loop(PeakSteps));
    state.counters["GFLOPs"] = GigaflopsPerSecond(peak.Operations * PeakSteps);
}

// A run on the level's path with a slice's input, as the burn makes one.
struct TFmaBurn {
    explicit TFmaBurn(TFmaLevel level)
    {
        Burn.Begin();
        Burn.Use(RegisteredWorkload("fma"), FmaLevelName(level));
        Burn.SetInput({1, 0});
    }

    long double Iterate() { return Burn.RunIteration(RegisteredWorkload("fma"), RegisteredWorkload("fma").DefaultN); }

    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

void BM_Kernel(benchmark::State& state, TFmaLevel level)
{
    TFmaBurn burn(level);
    for (auto _ : state)
        burn.Iterate();
    state.counters["GFLOPs"]
        = GigaflopsPerSecond(RegisteredWorkload("fma").Work(RegisteredWorkload("fma").DefaultN, 0));
}

void BM_Check(benchmark::State& state, TFmaLevel level)
{
    TFmaBurn burn(level);
    MeasureCheckShare(state, burn, 20);
}

void RegisterLevels()
{
    const uint64_t features = FeaturesOfThisCpu();
    for (const TFmaLevel level : FmaLevels) {
        const std::string name(FmaLevelName(level));
        if (!FmaLevelRuns(level, features)) {
            std::fprintf(stderr, "%s: this CPU has no %s, not measured\n", name.c_str(), name.c_str());
            continue;
        }
        benchmark::RegisterBenchmark(("peak/" + name).c_str(), BM_Peak, level)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("kernel/" + name).c_str(), BM_Kernel, level)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("check/" + name).c_str(), BM_Check, level)->Unit(benchmark::kMicrosecond);
    }
}

// What this machine has decides what is registered, before the benchmark library's main runs.
const bool Registered = (RegisterLevels(), true);

} // namespace

BENCHMARK_MAIN();
