#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "burn/KnownAnswers.h"

namespace vornex {

class TStopWatch;
class TWhetstone;

// How a result differed from the expected answer, in words a person and a program can read.
struct TMismatch {
    std::string Expected;
    std::string Actual;
    // The first part where the two differ, named as the workload names its parts ("digit 1234",
    // "module 7"); empty for a result of one part.
    std::string Where;
    // A seeded workload's: the code path, the slice whose input it was, and the bits of the part
    // that differ ("0x0000000000000020"); empty where they do not apply.
    std::string Variant{};
    std::optional<int64_t> Slice{};
    std::string Xor{};
    // A seeded workload's: the seed of the input (the run's, or that of the answers known at build).
    std::optional<uint64_t> Seed{};
};

// An answer as named digests, in the order the JSON's "expected" object lists them.
using TDigests = std::vector<std::pair<std::string, std::string>>;

// The input of a seeded workload: the run's seed and a slice of the run. Every CPU computes the
// same input in the same slice, and the same seed gives the same inputs on every run.
struct TSliceInput {
    uint64_t Seed = 0;
    int64_t Slice = 0;
};

// What one run of the burn gives every workload it runs: its stopwatch, and its one Whetstone
// test, made once per run whatever the workload because making it sets the thread's
// floating-point unit.
struct TRunContext {
    TStopWatch& Watch;
    TWhetstone& Test;
    // The code path asked for ("avx2"), empty for the best the CPU has.
    std::string_view Variant = {};
    // Features of the CPU left out of the bits set here count as absent: the seam through which
    // tests give two CPUs of one machine different features, as a hybrid processor has.
    uint64_t FeatureMask = ~uint64_t{0};
    // A kernel over a buffer: the bytes of its buffer; 0 for its smallest, which checks the kernel
    // itself.
    uint64_t BufferBytes = 0;
};

// A workload within one run: it does the timed work and keeps what the last iteration
// computed until the next one.
class TWorkloadRun {
public:
    virtual ~TWorkloadRun() = default;

    // Before every iteration, outside the timed interval: whatever the iteration of size n
    // needs ready, such as the memory its result goes to.
    virtual void Prepare(int32_t /*n*/) {}
    // A seeded workload's input from now on, set outside the timed interval.
    virtual void SetInput(const TSliceInput& /*input*/) {}
    // The code path the run took ("sse2", "avx2"): answers of different paths may differ, so
    // results are compared only within one. Empty for a workload with one path.
    virtual std::string_view Variant() const { return {}; }
    // The timed work of one iteration, and nothing else.
    virtual void Iterate(int32_t n) = 0;

    // The parts of the last result that a check must see, each named as a mismatch names it.
    virtual size_t Parts() const = 0;
    virtual std::string PartName(size_t part) const = 0;
    // Changes one part of the last result, as a faulty processor would: the testing aid.
    virtual void Corrupt(size_t part) = 0;
    // Flips one bit of one part, for a workload whose parts are words of bits; others change
    // the part as Corrupt does.
    virtual void FlipBit(size_t part, int /*bit*/) { Corrupt(part); }
    // The part the testing aid changes when not told which.
    virtual size_t FaultPart() const { return Parts() - 1; }
    // The digest of the last output, for a workload whose output is checked by one (a seeded
    // kernel's words), so that it compares with a known answer whatever the workload.
    virtual std::optional<uint64_t> OutputDigest() const { return std::nullopt; }
};

// The answer every iteration of one workload and n must give.
class TAnswer {
public:
    virtual ~TAnswer() = default;

    // Runs after every iteration: no allocation. `run` belongs to the answer's workload.
    virtual bool Matches(const TWorkloadRun& run) const = 0;
    virtual TMismatch Describe(const TWorkloadRun& run) const = 0;
    virtual TDigests Digests() const = 0;
    // Whether two reference passes gave the same answer.
    virtual bool SameAs(const TAnswer& other) const = 0;
};

// How a workload's work is told as a rate: Work per second divided by Scale, in Unit ("GFLOP/s").
struct TRate {
    const char* Unit;
    double Scale;
};

// Where the answer every result of a workload is checked against comes from.
enum class TAnswerSource {
    // Fixed at build for every n (Fibonacci's table): no pass on any CPU decides it.
    FixedAtBuild,
    // Computed by another algorithm than the workload's own (Pi's digits by Machin's formula), on
    // two cores before the run.
    OtherAlgorithm,
    // What reference passes of the workload itself on two cores agree on before the run
    // (Whetstone).
    ReferencePasses,
    // The input changes with every slice of the run (TSliceInput), and so does the answer:
    // reference passes of the workload on two cores before each slice, or for the inputs of
    // KnownAnswers the answers known at build (the seeded kernels).
    SeededReferencePasses,
};

// Everything about one workload: what its file registers in the table (Workloads.h).
struct TWorkload {
    // On the command line, in the JSON and in the event log.
    const char* Name;
    // The n the workload burns, computes and checks (below MinN an iteration does no work), and
    // the n a run takes unless told otherwise.
    int32_t MinN;
    int32_t MaxN;
    int32_t DefaultN;
    // What n counts, for the help: "passes", "digits".
    const char* NMeaning;
    // The window's list of n, and its chart title: fixed for the default n, else the pattern.
    std::span<const char* const> NChoices;
    const char* FixedTitle;
    const char* TitlePattern;
    // The code paths it has, best last ("sse2", "avx2"); empty for a workload with one.
    std::span<const char* const> Variants = {};
    // The work one iteration of size n does, in WorkUnit, so that throughput can be told in Rate.
    // A kernel over a buffer does work in proportion to the buffer's bytes; others ignore them.
    const char* WorkUnit;
    double (*Work)(int32_t n, uint64_t bufferBytes);
    TRate Rate;
    TAnswerSource AnswerSource;
    // Its iterations are of different kinds, each with its own time: their spread says nothing
    // of how steady the CPU is, and the verdict leaves stability out.
    bool TimesVary = false;
    // A kernel over a buffer (its size chosen with --size): the bytes each CPU's run takes unless
    // told otherwise, when `cpus` CPUs burn from `cpu` on. Null for a workload without a buffer.
    uint64_t (*DefaultBufferBytes)(int cpu, size_t cpus) = nullptr;
    // What the kernel computes on inputs of KnownAnswerSeed, fixed at build (KnownAnswers.h);
    // empty for a workload whose output is not the same on every machine and system.
    std::span<const TKnownAnswer> KnownAnswers = {};
    // The answer of an n, for a workload whose answers need no pass of its own (AnswerComputed);
    // raises for an n it cannot compute. Null for the others.
    std::shared_ptr<const TAnswer> (*ComputeAnswer)(int32_t n) = nullptr;
    // What the run's last iteration computed, as an answer.
    std::shared_ptr<const TAnswer> (*AnswerOf)(const TWorkloadRun& run);
    std::unique_ptr<TWorkloadRun> (*StartRun)(const TRunContext& context);
};

// The input changes with every slice of the run, and so does the answer.
inline bool IsSeeded(const TWorkload& workload)
{
    return workload.AnswerSource == TAnswerSource::SeededReferencePasses;
}

// ComputeAnswer gives the answer of every n: no pass of the workload itself decides it.
inline bool AnswerComputed(const TWorkload& workload)
{
    return workload.AnswerSource == TAnswerSource::FixedAtBuild
        || workload.AnswerSource == TAnswerSource::OtherAlgorithm;
}

inline bool AnswerFixedAtBuild(const TWorkload& workload)
{
    return workload.AnswerSource == TAnswerSource::FixedAtBuild;
}

// A run of a workload's own run type R: the answer and the run always come from the same
// workload, so the check that it is stays out of release builds, which check every iteration.
template <class R>
const R& RunOf(const TWorkloadRun& run)
{
    assert(dynamic_cast<const R*>(&run));
    return static_cast<const R&>(run);
}

// The answer of a workload whose run type R keeps results that compare with values of
// R::TValue: R gives Matches, Describe and Answer, and a static Digests of a value.
template <class R>
class TAnswerOf final : public TAnswer {
public:
    using TValue = typename R::TValue;

    explicit TAnswerOf(TValue value) : FValue(std::move(value)) {}

    bool Matches(const TWorkloadRun& run) const override { return RunOf<R>(run).Matches(FValue); }
    TMismatch Describe(const TWorkloadRun& run) const override { return RunOf<R>(run).Describe(FValue); }
    TDigests Digests() const override { return R::Digests(FValue); }
    bool SameAs(const TAnswer& other) const override
    {
        const auto* same = dynamic_cast<const TAnswerOf*>(&other);
        return same && same->FValue == FValue;
    }

private:
    TValue FValue;
};

// The descriptor's functions for a run type R as TAnswerOf describes it.
template <class R>
std::shared_ptr<const TAnswer> AnswerOfRun(const TWorkloadRun& run)
{
    return std::make_shared<TAnswerOf<R>>(RunOf<R>(run).Answer());
}

template <class R, typename R::TValue (*Compute)(int32_t n)>
std::shared_ptr<const TAnswer> ComputedAnswer(int32_t n)
{
    return std::make_shared<TAnswerOf<R>>(Compute(n));
}

template <class R>
std::unique_ptr<TWorkloadRun> StartRunOf(const TRunContext& context)
{
    return std::make_unique<R>(context);
}

} // namespace vornex
