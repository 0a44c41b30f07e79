// The cache and memory workloads against memcpy, side by side in one run: each benchmark
// iteration times one iteration of the workload (kernel) and then the same passes of a bare
// memcpy from one half of a buffer of the same size onto the other (memcpy), both in GB/s of
// bytes read plus bytes written, and their ratio (kernel_per_memcpy), with the time of the
// kernel's iteration alone; and the check of a result, the digest over the block sums (check),
// as a share of an iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CheckShare.h"
#include "burn/BufferSize.h"
#include "burn/BurnRun.h"
#include "burn/Workloads.h"

using namespace vornex;

namespace {

constexpr uint64_t Mebibyte = 1024 * 1024;
constexpr TSliceInput Slice{1, 0};

// A run of the workload over a buffer of `bytes` with a slice's input, as the burn makes one.
struct TBufferBurn {
    TBufferBurn(const TWorkload& workload, uint64_t bytes) : Workload(workload)
    {
        Burn.Begin();
        Burn.Use(Workload, {}, ~uint64_t{0}, bytes);
        Burn.SetInput(Slice);
    }

    long double Iterate() { return Burn.RunIteration(Workload, Workload.DefaultN); }

    const TWorkload& Workload;
    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

// The kernel's passes as plain memcpy: each copies the first half of the buffer onto the second,
// whose halves are those of the kernel's buffer, rounded as it rounds them.
class TBareCopy {
public:
    TBareCopy(const TWorkload& workload, uint64_t bytes)
        : FHalfBytes(static_cast<size_t>(workload.Work(1, bytes) / 4)), FBuffer(2 * FHalfBytes, 0x5a)
    {
    }

    double Seconds(int32_t passes)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t pass = 0; pass < passes; ++pass) {
            std::memcpy(FBuffer.data() + FHalfBytes, FBuffer.data(), FHalfBytes);
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        return spent.count();
    }

    // As the kernel counts its work: every byte copied is read once and written once.
    double Bytes(int32_t passes) const { return 2.0 * static_cast<double>(FHalfBytes) * passes; }

private:
    size_t FHalfBytes;
    std::vector<unsigned char> FBuffer;
};

// Interleaved, so that the load of the machine at any moment weighs on both alike.
void BM_KernelAndMemcpy(benchmark::State& state, const TWorkload* workload, uint64_t bytes)
{
    TBufferBurn burn(*workload, bytes);
    TBareCopy bare(*workload, bytes);
    const int32_t passes = workload->DefaultN;
    double kernelSeconds = 0;
    double memcpySeconds = 0;
    for (auto _ : state) {
        const auto kernel = static_cast<double>(burn.Iterate());
        const double copy = bare.Seconds(passes);
        state.SetIterationTime(kernel);
        kernelSeconds += kernel;
        memcpySeconds += copy;
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double kernelRate = workload->Work(passes, bytes) * iterations / kernelSeconds / 1e9;
    const double memcpyRate = bare.Bytes(passes) * iterations / memcpySeconds / 1e9;
    state.counters["kernel_GBps"] = kernelRate;
    state.counters["memcpy_GBps"] = memcpyRate;
    state.counters["kernel_per_memcpy"] = kernelRate / memcpyRate;
}

void BM_Check(benchmark::State& state, const TWorkload* workload, uint64_t bytes)
{
    TBufferBurn burn(*workload, bytes);
    MeasureCheckShare(state, burn, 5);
}

std::string SizeName(uint64_t bytes)
{
    return bytes % Mebibyte == 0 ? std::to_string(bytes / Mebibyte) + "MiB" : std::to_string(bytes / 1024) + "KiB";
}

void Register(const TWorkload& workload, uint64_t bytes)
{
    const std::string name = std::string(workload.Name) + "/" + SizeName(bytes);
    benchmark::RegisterBenchmark(("kernel_vs_memcpy/" + name).c_str(), BM_KernelAndMemcpy, &workload, bytes)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("check/" + name).c_str(), BM_Check, &workload, bytes)->Unit(benchmark::kMicrosecond);
}

// The cache kernel at its default, the second-level cache's share; the memory kernel at its
// default and at fixed sizes, which compare across machines.
void RegisterSizes()
{
    const uint64_t cacheBytes = BufferBytesFor(RegisteredWorkload("cache"), {}, {0});
    const uint64_t memoryBytes = BufferBytesFor(RegisteredWorkload("memory"), {}, {0});
    std::fprintf(stderr, "default buffers: cache %s, memory %s\n", SizeName(cacheBytes).c_str(),
                 SizeName(memoryBytes).c_str());
    Register(RegisteredWorkload("cache"), cacheBytes);
    std::vector<uint64_t> memorySizes{memoryBytes, 64 * Mebibyte, 256 * Mebibyte};
    std::ranges::sort(memorySizes);
    const auto [first, last] = std::ranges::unique(memorySizes);
    memorySizes.erase(first, last);
    for (const uint64_t bytes : memorySizes)
        Register(RegisteredWorkload("memory"), bytes);
}

// What this machine has decides what is registered, before the benchmark library's main runs.
const bool Registered = (RegisterSizes(), true);

} // namespace

BENCHMARK_MAIN();
