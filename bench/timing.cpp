// The stopwatch against raw reads of its clocks, and the two workloads against plain
// versions of the same algorithms with the same checks.
#include "common/Exceptions.h"
#include "timing/CalculatePi.h"
#include "timing/TALMO_Common.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <time.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

using namespace vornex;

namespace {

// Times TStopWatch in each of its three modes beside two bare clock reads, and Fibonacci and
// CalculatePi beside plain versions written here. Both halves of a pair are registered with the
// same arguments, so their rows can be compared directly. BM_Fib and BM_Pi take the function under
// test as a template parameter, which gives both versions an identical loop. The stopwatch mode
// travels as an integer benchmark argument and is cast back at the start of each benchmark.
int64_t RawNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

int64_t RawRead(TStopWatchMode mode)
{
    switch (mode) {
    // Whole milliseconds cut to 32 bits, so the value wraps to 0 at 4294967296 ms, about 49.7
    // days.
    case smTickCount: return static_cast<uint32_t>(RawNanoseconds() / 1'000'000);
    case smTimeStampCounter:
#if defined(__x86_64__) || defined(__i386__)
        return static_cast<int64_t>(__rdtsc());
#else
        return ReadTimeStampCounter();
#endif
    default: return RawNanoseconds();
    }
}

void BM_StopWatch(benchmark::State& state)
{
    const auto mode = static_cast<TStopWatchMode>(state.range(0));
    TStopWatch watch;
    watch.SetMode(mode);
    for (auto _ : state) {
        watch.Start();
        watch.Stop();
        benchmark::DoNotOptimize(watch.ElapsedSeconds());
    }
}

void BM_RawReads(benchmark::State& state)
{
    const auto mode = static_cast<TStopWatchMode>(state.range(0));
    for (auto _ : state) {
        const int64_t start = RawRead(mode);
        const int64_t stop = RawRead(mode);
        benchmark::DoNotOptimize(stop - start);
    }
}

#define MODES ArgName("mode")->Arg(smPerformanceCounter)->Arg(smTickCount)->Arg(smTimeStampCounter)
BENCHMARK(BM_StopWatch)->MODES;
BENCHMARK(BM_RawReads)->MODES;

// Any n below 3, zero and negatives included, gives 1. Fibonacci of 46 is 1836311903 and fits; 47
// would be 2971215073, so the checked addition throws. noinline keeps every recursive step a real
// call.
[[gnu::noinline]] int32_t PlainFibonacci(int32_t n)
{
    if (n < 3)
        return 1;
    const int32_t first = PlainFibonacci(n - 1);
    const int32_t second = PlainFibonacci(n - 2);
    int32_t sum;
    if (__builtin_add_overflow(first, second, &sum))
        throw EIntOverflow();
    return sum;
}

template <int32_t (*Function)(int32_t)>
void BM_Fib(benchmark::State& state)
{
    for (auto _ : state) {
        int32_t n = static_cast<int32_t>(state.range(0));
        // Makes n opaque to the compiler, so the call can be neither folded to a constant nor
        // moved out of the loop.
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(Function(n));
    }
}

BENCHMARK(BM_Fib<Fibonacci>)->Name("BM_Fibonacci")->Arg(30)->Arg(35)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib<PlainFibonacci>)->Name("BM_PlainFibonacci")->Arg(30)->Arg(35)->Arg(40)->Unit(benchmark::kMillisecond);

// A spigot: each pass multiplies the mixed-radix cells by ten and carries from the last cell to
// the first, yielding one digit. The first pass writes the initial held 0, so n = 2 gives "031"; n
// = 0 gives "0".
[[gnu::noinline]] void PlainCalculatePi(int32_t n, std::string& result)
{
    if (n < 0)
        throw ERangeError();
    const int32_t length = 10 * n / 3;
    std::vector<int32_t> cells(static_cast<size_t>(length), 2);
    result.assign(static_cast<size_t>(n) + 1, '\0');
    size_t next = 0;
    int32_t held = 0;
    int32_t nines = 0;
    for (int32_t pass = 0; pass < n; ++pass) {
        int32_t carry = 0;
        for (int32_t i = length - 1; i >= 0; --i) {
            const int32_t x = 10 * cells[i] + carry * (i + 1);
            cells[i] = x % (2 * i + 1);
            carry = x / (2 * i + 1);
        }
        cells[0] = carry % 10;
        const int32_t digit = carry / 10;
        // A 9 cannot be written yet, because a later carry may still change it. With 4 held and
        // two nines waiting, a digit of 10 writes 500, while a digit below 9 writes 499.
        if (digit == 9) {
            ++nines;
        } else if (digit == 10) {
            result[next++] = static_cast<char>('0' + held + 1);
            for (; nines > 0; --nines)
                result[next++] = '0';
            held = 0;
        } else {
            result[next++] = static_cast<char>('0' + held);
            for (; nines > 0; --nines)
                result[next++] = '9';
            held = digit;
        }
    }
    result[next] = static_cast<char>('0' + held);
}

template <void (*Function)(int32_t, std::string&)>
void BM_Pi(benchmark::State& state)
{
    for (auto _ : state) {
        int32_t n = static_cast<int32_t>(state.range(0));
        benchmark::DoNotOptimize(n);
        std::string result;
        Function(n, result);
        benchmark::DoNotOptimize(result.data());
        // Together with the escaped data pointer this forces the characters to be really written
        // before the string is destroyed.
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Pi<CalculatePi>)->Name("BM_CalculatePi")->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pi<PlainCalculatePi>)
    ->Name("BM_PlainCalculatePi")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
