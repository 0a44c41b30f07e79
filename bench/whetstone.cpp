// How the Whetstone test costs: Execute per Runs value (it must grow linearly), Execute
// against a plain-function version of the same modules (ours must not be faster, or it has
// dropped work), and Run with ShowStatus off against Execute alone (the framework's share).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "timedtest/Whetstone.h"
#include "timing/TALMO_Common.h"

using namespace vornex;

namespace {

// The same modules as free functions over a plain struct, at the same precision and with
// the same guards against the optimizer.
namespace plain {

// Times the Whetstone test through Execute and through Run, and times the plain modules below as a
// yardstick. Prepared turns a Runs value into loop counts, and plain::Execute then runs the
// modules in a fixed order over one TState. They share E1, J, K and L, so each module's starting
// values depend on what is reset before it. Times are also reported per unit of Runs.
constexpr long double T = 0.499975L;
constexpr long double T1 = 0.50025L;
constexpr long double T2 = 2.0L;

struct TState {
    double E1[5];
    double X, Y, Z;
    double X1, X2, X3, X4;
    int32_t J, K, L;
    int32_t N1, N2, N3, N4, N6, N7, N8, N9, N10, N11;
};

// The integer modules calculate in unsigned and convert back with Wrap, so an overflow wraps
// modulo 2^32 instead of being undefined behaviour.
constexpr uint32_t U(int32_t value)
{
    return static_cast<uint32_t>(value);
}

constexpr int32_t Wrap(uint32_t value)
{
    return static_cast<int32_t>(value);
}

inline long double DivisorT2()
{
    long double divisor = T2;
    // The empty asm claims to change the value in the x87 top register, so the compiler cannot
    // know the divisor is 2 and must emit a real division rather than a multiplication by 0.5.
    asm("" : "+t"(divisor));
    return divisor;
}

[[gnu::noinline]] long double Sin(long double value)
{
    return std::sin(value);
}

[[gnu::noinline]] long double Cos(long double value)
{
    return std::cos(value);
}

// Emits no instruction, but the compiler must assume memory was read and changed, so values
// reachable through a reference are stored before it and loaded again after it.
inline void Forget()
{
    asm volatile("" ::: "memory");
}

// The barrier after every pass stops the compiler from merging passes or dropping all but the
// last. A count of zero or less runs none.
template <class TPass>
void Repeat(int32_t count, TPass pass)
{
    Forget();
    for (int32_t i = 0; i < count; ++i) {
        pass();
        Forget();
    }
}

// Right-hand sides in extended precision, rounded to double where stored.
void Four(double& a, double& b, double& c, double& d)
{
    // The cast on the first operand carries extended precision through the whole sum. Each line
    // uses the results already stored above it, so the order matters: from 1, -1, -1, -1, a
    // becomes 0 and then b becomes -0.499975.
    a = (static_cast<long double>(a) + b + c - d) * T;
    b = (static_cast<long double>(a) + b - c + d) * T;
    c = (static_cast<long double>(a) - b + c + d) * T;
    d = (-static_cast<long double>(a) + b + c + d) * T;
}

// Works on elements 1 to 4 and leaves E[0] alone. Only the fourth line divides, by the opaque 2,
// where the others multiply by T.
[[gnu::noinline]] void PA(double* E)
{
    for (int round = 0; round < 6; ++round) {
        E[1] = (static_cast<long double>(E[1]) + E[2] + E[3] - E[4]) * T;
        E[2] = (static_cast<long double>(E[1]) + E[2] - E[3] + E[4]) * T;
        E[3] = (static_cast<long double>(E[1]) - E[2] + E[3] + E[4]) * T;
        E[4] = (-static_cast<long double>(E[1]) + E[2] + E[3] + E[4]) / DivisorT2();
    }
}

// The first line overwrites E1[J], so the last copies the new value, not the old one: with J, K, L
// at 1, 2, 3, the values 1, 2, 3 become 2, 3, 2.
[[gnu::noinline]] void P0(TState& s)
{
    s.E1[s.J] = s.E1[s.K];
    s.E1[s.K] = s.E1[s.L];
    s.E1[s.L] = s.E1[s.J];
}

// x and y are copies, so the caller's X and Y stay at 1.0 and every pass calculates the same z,
// about 0.99994.
[[gnu::noinline]] void P3(double x, double y, double& z)
{
    x = (static_cast<long double>(x) + y) * T;
    y = (static_cast<long double>(x) + y) * T;
    z = (static_cast<long double>(x) + y) / DivisorT2();
}

void Module1(TState& s)
{
    s.X1 = 1.0;
    s.X2 = s.X3 = s.X4 = -1.0;
    Repeat(s.N1, [&s] { Four(s.X1, s.X2, s.X3, s.X4); });
}

void Module2(TState& s)
{
    s.E1[1] = 1.0;
    s.E1[2] = s.E1[3] = s.E1[4] = -1.0;
    Repeat(s.N2, [&s] { Four(s.E1[1], s.E1[2], s.E1[3], s.E1[4]); });
}

// J goes 1, 2, 1, 0 in one pass and 0, 3, 0, 1 in the next. The barriers between the steps keep
// the three choices from being folded into one.
void Module4(TState& s)
{
    s.J = 1;
    Repeat(s.N4, [&s] {
        s.J = s.J == 1 ? 2 : 3;
        Forget();
        s.J = s.J > 2 ? 0 : 1;
        Forget();
        s.J = s.J < 1 ? 1 : 0;
    });
}

// The starting values reproduce themselves: J = 1*1*1 = 1, K = 3*2 - 2*2 = 2, L = 1*3 = 3. The
// indices therefore stay at 2 and 1, inside E1, and both elements receive 6.
void Module6(TState& s)
{
    s.J = 1;
    s.K = 2;
    s.L = 3;
    Repeat(s.N6, [&s] {
        s.J = Wrap(U(s.J) * (U(s.K) - U(s.J)) * (U(s.L) - U(s.K)));
        s.K = Wrap(U(s.L) * U(s.K) - (U(s.L) - U(s.J)) * U(s.K));
        s.L = Wrap((U(s.L) - U(s.K)) * (U(s.K) + U(s.J)));
        s.E1[s.L - 1] = Wrap(U(s.J) + U(s.K) + U(s.L));
        s.E1[s.K - 1] = Wrap(U(s.J) * U(s.K) * U(s.L));
    });
}

// D is rounded to double, and the second D uses the X just stored. From 0.5 and 0.5 the arctangent
// is that of tan 1, so X becomes 0.499975 and the values stay close to where they began.
void Module7(TState& s)
{
    s.X = s.Y = 0.5;
    Repeat(s.N7, [&s] {
        long double x = s.X;
        double D = Cos(x + s.Y) + Cos(x - s.Y) - 1.0L;
        s.X = std::atan(Sin(s.X) * 2.0L * Cos(s.X) / D) * T;
        x = s.X;
        D = Cos(x + s.Y) + Cos(x - s.Y) - 1.0L;
        s.Y = std::atan(Sin(s.Y) * 2.0L * Cos(s.Y) / D) * T;
    });
}

void Module8(TState& s)
{
    s.X = s.Y = s.Z = 1.0;
    Repeat(s.N8, [&s] { P3(s.X, s.Y, s.Z); });
}

void Module10(TState& s)
{
    s.J = 2;
    s.K = 3;
    Repeat(s.N10, [&s] {
        s.J = Wrap(U(s.J) + U(s.K));
        Forget();
        s.K = Wrap(U(s.J) + U(s.K));
        Forget();
        s.J = Wrap(U(s.K) - U(s.J));
        Forget();
        s.K = Wrap(U(s.K) - U(s.J) - U(s.J));
    });
}

void Module11(TState& s)
{
    s.X = 0.75;
    Repeat(s.N11, [&s] {
        const long double x = s.X;
        // The natural logarithm and the exponential are built from their base-2 forms with a
        // conversion factor. From 0.75, one pass gives about 0.75011.
        const long double ln = std::log2(x) * std::numbers::ln2_v<long double>;
        s.X = std::sqrt(std::exp2(ln / T1 * std::numbers::log2e_v<long double>));
    });
}

[[gnu::noinline]] void Execute(TState& s)
{
    Module1(s);
    Module2(s);
    // Continues with the E1 values that Module2 left, so it has to follow it directly.
    Repeat(s.N3, [&s] { PA(s.E1); });
    Module4(s);
    Module6(s);
    Module7(s);
    Module8(s);
    // Module4 and Module6 have changed J and E1 by now, so P0's indices and elements are set
    // afresh.
    s.J = 1;
    s.K = 2;
    s.L = 3;
    s.E1[1] = 1.0;
    s.E1[2] = 2.0;
    s.E1[3] = 3.0;
    Repeat(s.N9, [&s] { P0(s); });
    Module10(s);
    Module11(s);
}

// Each count is a factor times runs: 10 gives N2 = 120 and N4 = 3450. N1 and N10 keep the zero
// from the initialization, so Module1 and Module10 only set their starting values.
TState Prepared(int32_t runs)
{
    const auto times = [runs](uint32_t factor) { return Wrap(factor * U(runs)); };
    TState s{};
    s.N2 = times(12);
    s.N3 = times(14);
    s.N4 = times(345);
    s.N6 = times(210);
    s.N7 = times(32);
    s.N8 = times(899);
    s.N9 = times(616);
    s.N11 = times(93);
    return s;
}

} // namespace plain

// Seconds per unit of Runs, so that the sizes can be compared directly.
void ReportPerRuns(benchmark::State& state, int32_t runs)
{
    // The inverted rate is elapsed time over iterations times runs: 100 iterations of 1000 in 2 s
    // give 20 microseconds. Zero runs would leave nothing to divide by.
    if (runs > 0)
        state.counters["per_Runs"] = benchmark::Counter(static_cast<double>(state.iterations()) * runs,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::unique_ptr<TWhetstone> QuietWhetstone(int32_t runs)
{
    auto whetstone = TTest::Create<TWhetstone>();
    whetstone->ShowStatus = false;
    whetstone->Runs = runs;
    return whetstone;
}

void BM_Execute(benchmark::State& state)
{
    const auto runs = static_cast<int32_t>(state.range(0));
    auto whetstone = QuietWhetstone(runs);
    // Called once ahead of the loop, so its cost stays out of the time measured for Execute.
    whetstone->BeforeRun();
    for (auto _ : state)
        whetstone->Execute();
    ReportPerRuns(state, runs);
}

void BM_ExecutePlain(benchmark::State& state)
{
    const auto runs = static_cast<int32_t>(state.range(0));
    plain::TState s = plain::Prepared(runs);
    for (auto _ : state)
        plain::Execute(s);
    benchmark::DoNotOptimize(s);
    ReportPerRuns(state, runs);
}

void BM_Run(benchmark::State& state)
{
    const auto runs = static_cast<int32_t>(state.range(0));
    auto whetstone = QuietWhetstone(runs);
    TStopWatch watch;
    watch.SetMode(smPerformanceCounter);
    whetstone->StopWatch = &watch;
    for (auto _ : state)
        whetstone->Run();
    ReportPerRuns(state, runs);
}

constexpr int Repetitions = 5;

BENCHMARK(BM_Execute)
    ->Arg(0)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(Repetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ExecutePlain)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(Repetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Run)
    ->Arg(0)
    ->Arg(1)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(Repetitions)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
