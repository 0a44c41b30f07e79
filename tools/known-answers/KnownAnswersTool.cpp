// Computes the seeded kernels' known answers on two CPUs of different cores and writes them as
// the table the build compiles in (src/burn/workloads/KnownAnswerTable.h). Run by hand after a
// change to a kernel's output:
//   vornex-known-answers src/burn/workloads/KnownAnswerTable.h
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "burn/BufferSize.h"
#include "burn/BurnRun.h"
#include "burn/KnownAnswers.h"
#include "burn/Workloads.h"
#include "common/Digest.h"
#include "common/Exceptions.h"
#include "platform/Clocks.h"
#include "platform/CpuFeatures.h"
#include "platform/Cpus.h"

using namespace vornex;

namespace {

constexpr int64_t KnownSlices = 8;
constexpr uint64_t Kibibyte = 1024;
constexpr uint64_t Mebibyte = 1024 * Kibibyte;
constexpr uint64_t AllFeatures = ~uint64_t{0};

// What the table holds of one kernel: every code path, n of the window's choices and buffer,
// for each of the slices, and the CPU features whose absence must not change the answer.
struct TPlan {
    const TWorkload* Workload;
    std::vector<uint64_t> Buffers;
    std::vector<int64_t> Slices;
    std::vector<uint64_t> FeatureMasks;
};

std::vector<uint64_t> PowersOfTwo(uint64_t from, uint64_t to)
{
    std::vector<uint64_t> sizes;
    for (uint64_t size = from; size <= to; size *= 2)
        sizes.push_back(size);
    return sizes;
}

// The cache kernel's default is a thread's share of its core's level 2 cache: powers of two up
// to 2 MiB, and the shares of 1.25, 2.5 and 3 MiB caches by one or two threads. Each size costs
// its bytes times 11,100 passes a slice, which larger ones would make minutes.
std::vector<uint64_t> CacheBuffers()
{
    std::vector<uint64_t> sizes = PowersOfTwo(SmallestBufferBytes, 2 * Mebibyte);
    sizes.insert(sizes.end(), {640 * Kibibyte, 1280 * Kibibyte, 2560 * Kibibyte, 3 * Mebibyte});
    std::ranges::sort(sizes);
    return sizes;
}

// The memory kernel's default is 256 MiB wherever the free memory allows it.
std::vector<uint64_t> MemoryBuffers()
{
    return PowersOfTwo(SmallestBufferBytes, 256 * Mebibyte);
}

std::vector<int64_t> FirstSlices()
{
    std::vector<int64_t> slices;
    for (int64_t slice = 0; slice < KnownSlices; ++slice)
        slices.push_back(slice);
    return slices;
}

// Slices of all run the seeded kernels in turn. A slice counts where its kernel has known
// answers over the run's buffer: not libm's or zlib's, nor the cache kernel's, whose buffer is
// the machine's own cache share.
std::vector<int64_t> AllSlices()
{
    std::vector<const TWorkload*> kernels;
    for (const TWorkload* workload : Workloads())
        if (IsSeeded(*workload) && workload != &RegisteredWorkload("all"))
            kernels.push_back(workload);
    std::vector<int64_t> slices;
    for (const int64_t slice : FirstSlices()) {
        const TWorkload* kernel = kernels[static_cast<size_t>(slice) % kernels.size()];
        if (kernel == &RegisteredWorkload("int") || kernel == &RegisteredWorkload("fma")
            || kernel == &RegisteredWorkload("crypto") || kernel == &RegisteredWorkload("memory"))
            slices.push_back(slice);
    }
    return slices;
}

std::vector<TPlan> Plans()
{
    // CRC32C by instruction and by table must agree.
    const std::vector<uint64_t> withAndWithoutCrc{AllFeatures, ~uint64_t{cfCrc32}};
    return {
        {&RegisteredWorkload("int"), {0}, FirstSlices(), {AllFeatures}},
        {&RegisteredWorkload("fma"), {0}, FirstSlices(), {AllFeatures}},
        {&RegisteredWorkload("crypto"), {0}, FirstSlices(), withAndWithoutCrc},
        {&RegisteredWorkload("cache"), CacheBuffers(), FirstSlices(), {AllFeatures}},
        {&RegisteredWorkload("memory"), MemoryBuffers(), FirstSlices(), {AllFeatures}},
        {&RegisteredWorkload("all"), MemoryBuffers(), AllSlices(), {AllFeatures}},
    };
}

// In the table's order: code path, buffer, n, slice; a run is made once for each path and buffer.
std::vector<TKnownAnswer> Entries(const TPlan& plan)
{
    std::vector<std::string_view> variants(plan.Workload->Variants.begin(), plan.Workload->Variants.end());
    if (variants.empty())
        variants.emplace_back();
    std::vector<TKnownAnswer> entries;
    for (const std::string_view variant : variants)
        for (const uint64_t buffer : plan.Buffers)
            for (const char* choice : plan.Workload->NChoices)
                for (const int64_t slice : plan.Slices)
                    entries.push_back({variant, std::stoi(choice), buffer, slice, 0});
    return entries;
}

// The digests of the entries as a burn on `cpu` computes them, with the features the mask leaves.
std::vector<uint64_t> DigestsOn(int cpu, const TWorkload& workload, const std::vector<TKnownAnswer>& entries,
                                uint64_t featureMask)
{
    PinCurrentThread(cpu);
    TStopWatch watch;
    TBurnRun burn(watch);
    burn.Begin();
    std::vector<uint64_t> digests;
    const TKnownAnswer* made = nullptr;
    for (const TKnownAnswer& entry : entries) {
        if (!made || made->Variant != entry.Variant || made->BufferBytes != entry.BufferBytes) {
            burn.Use(workload, entry.Variant, featureMask, entry.BufferBytes);
            made = &entry;
        }
        burn.SetInput({KnownAnswerSeed, entry.Slice});
        burn.RunIteration(workload, entry.N);
        digests.push_back(burn.LastRun().OutputDigest().value());
    }
    return digests;
}

struct TCpuDigests {
    std::vector<std::vector<uint64_t>> ByMask;
    std::exception_ptr Failure;
};

void ComputeOn(int cpu, const TPlan& plan, const std::vector<TKnownAnswer>& entries, TCpuDigests& out)
{
    try {
        for (const uint64_t mask : plan.FeatureMasks)
            out.ByMask.push_back(DigestsOn(cpu, *plan.Workload, entries, mask));
    } catch (...) {
        out.Failure = std::current_exception();
    }
}

std::string Describe(const TWorkload& workload, const TKnownAnswer& entry)
{
    return std::string(workload.Name) + (entry.Variant.empty() ? "" : " " + std::string(entry.Variant))
        + " n=" + std::to_string(entry.N) + " buffer=" + std::to_string(entry.BufferBytes)
        + " slice=" + std::to_string(entry.Slice);
}

std::string Way(int cpu, uint64_t featureMask)
{
    return "CPU " + std::to_string(cpu)
        + (featureMask == AllFeatures ? "" : " (features " + HexDigest(featureMask) + ")");
}

// Every CPU with every feature mask gave the first's digest, which the entries then take.
void Agree(const TPlan& plan, const int (&cpus)[2], const TCpuDigests (&digests)[2], std::vector<TKnownAnswer>& entries)
{
    for (const TCpuDigests& cpu : digests)
        if (cpu.Failure)
            std::rethrow_exception(cpu.Failure);
    const std::vector<uint64_t>& first = digests[0].ByMask.front();
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t which = 0; which < 2; ++which)
            for (size_t mask = 0; mask < plan.FeatureMasks.size(); ++mask)
                if (const uint64_t own = digests[which].ByMask[mask][i]; own != first[i])
                    throw Exception(Describe(*plan.Workload, entries[i]) + ": "
                                    + Way(cpus[which], plan.FeatureMasks[mask]) + " computes " + HexDigest(own) + ", "
                                    + Way(cpus[0], AllFeatures) + " " + HexDigest(first[i]) + ": nothing written");
        entries[i].Digest = first[i];
    }
}

std::vector<TKnownAnswer> KnownAnswersOf(const TPlan& plan, const int (&cpus)[2])
{
    std::vector<TKnownAnswer> entries = Entries(plan);
    TCpuDigests digests[2];
    std::thread second([&] { ComputeOn(cpus[1], plan, entries, digests[1]); });
    ComputeOn(cpus[0], plan, entries, digests[0]);
    second.join();
    Agree(plan, cpus, digests, entries);
    return entries;
}

// Two CPUs of different cores where the machine has them; else two of one core, or one twice.
std::pair<int, int> TwoCpus()
{
    const std::vector<int> cpus = AllowedCpus();
    if (cpus.empty())
        throw Exception("no CPU to run on");
    const TCpuTopology first = ReadCpuTopology(cpus.front());
    for (const int cpu : cpus) {
        const TCpuTopology other = ReadCpuTopology(cpu);
        if (first.Core >= 0 && other.Core >= 0 && (other.Core != first.Core || other.Package != first.Package))
            return {first.Cpu, cpu};
    }
    std::fprintf(stderr, "vornex-known-answers: no two cores to compare: CPUs %d and %d\n", cpus.front(), cpus.back());
    return {cpus.front(), cpus.back()};
}

double SecondsSince(int64_t startNs)
{
    return static_cast<double>(MonotonicNs() - startNs) / 1e9;
}

std::string ArrayName(const TWorkload& workload)
{
    std::string name = workload.Name;
    name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name + "KnownAnswers";
}

void WriteArray(std::ostream& out, const TWorkload& workload, const std::vector<TKnownAnswer>& entries)
{
    out << "\ninline constexpr TKnownAnswer " << ArrayName(workload) << "[] = {\n";
    for (const TKnownAnswer& entry : entries)
        out << "    {\"" << entry.Variant << "\", " << entry.N << ", " << entry.BufferBytes << ", " << entry.Slice
            << ", 0x" << HexDigest(entry.Digest) << "},\n";
    out << "};\n";
}

constexpr std::string_view Preamble
    = R"(// Generated by tools/known-answers: do not edit. After a change to a seeded kernel's output:
//   ./scripts/build.sh release vornex-known-answers
//   build/release/tools/known-answers/vornex-known-answers src/burn/workloads/KnownAnswerTable.h
// Each entry: code path, n, buffer bytes, slice of KnownAnswerSeed, digest of the output words.
#pragma once

#include "burn/KnownAnswers.h"

namespace vornex {

// One entry a line, as written.
// clang-format off
)";

void RefuseOtherThanAFile(const std::filesystem::path& path)
{
    const auto status = std::filesystem::symlink_status(path);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw Exception(path.string() + " is not a regular file: nothing written");
}

// Beside the table, then over it: the table is the one file the tool is meant to replace.
void WriteTable(const std::filesystem::path& path,
                const std::vector<std::pair<const TWorkload*, std::vector<TKnownAnswer>>>& tables)
{
    RefuseOtherThanAFile(path);
    std::filesystem::path written = path;
    written += ".new";
    std::filesystem::remove(written);
    std::ofstream out(written, std::ios::trunc);
    out << Preamble;
    for (const auto& [workload, entries] : tables)
        WriteArray(out, *workload, entries);
    out << "// clang-format on\n\n} // namespace vornex\n";
    out.close();
    if (!out)
        throw Exception("cannot write " + written.string());
    std::filesystem::rename(written, path);
}

int Run(const std::filesystem::path& path)
{
    RefuseOtherThanAFile(path);
    const auto [first, second] = TwoCpus();
    const int cpus[2] = {first, second};
    std::fprintf(stderr, "vornex-known-answers: on CPUs %d and %d\n", first, second);
    std::vector<std::pair<const TWorkload*, std::vector<TKnownAnswer>>> tables;
    size_t count = 0;
    const int64_t start = MonotonicNs();
    for (const TPlan& plan : Plans()) {
        const int64_t kernelStart = MonotonicNs();
        tables.emplace_back(plan.Workload, KnownAnswersOf(plan, cpus));
        count += tables.back().second.size();
        std::fprintf(stderr, "vornex-known-answers: %s: %zu answers in %.1f s\n", plan.Workload->Name,
                     tables.back().second.size(), SecondsSince(kernelStart));
    }
    WriteTable(path, tables);
    std::fprintf(stderr, "vornex-known-answers: %zu answers in %.1f s written to %s\n", count, SecondsSince(start),
                 path.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vornex-known-answers TABLE.h\n");
        return 2;
    }
    try {
        return Run(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornex-known-answers: %s\n", e.what());
        return 1;
    }
}
