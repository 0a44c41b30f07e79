#include "burn/Workloads.h"

#include <memory>
#include <optional>
#include <vector>

#include "burn/workloads/KnownAnswerTable.h"
#include "burn/workloads/WordsRun.h"

namespace vornex {

namespace {

extern const TWorkload AllWorkload;

struct TKernel {
    const TWorkload* Workload;
    std::unique_ptr<TWorkloadRun> Run;

    TWordsRun& Words() const { return static_cast<TWordsRun&>(*Run); }
};

// The memory kernel takes the buffer the run was given, which --size sets and the CPUs' count
// bounds; the cache kernel its own cache's share.
uint64_t BufferOf(const TWorkload& workload, const TRunContext& context)
{
    if (workload.Name == std::string_view("memory"))
        return context.BufferBytes;
    return workload.DefaultBufferBytes ? workload.DefaultBufferBytes(0, 1) : 0;
}

// Each slice runs the next kernel at its own default size. All of them are made at the start,
// so that no slice sets one up; the code path is the one kernel with several paths' (fma's),
// which is why CPUs that share it share every kernel's answers.
class TAllRun final : public TWorkloadRun {
public:
    using TValue = TWordsAnswer;

    explicit TAllRun(const TRunContext& context)
    {
        for (const TWorkload* workload : Workloads()) {
            if (!IsSeeded(*workload) || workload == &AllWorkload)
                continue;
            TRunContext own = context;
            own.BufferBytes = BufferOf(*workload, context);
            FKernels.push_back({workload, workload->StartRun(own)});
            if (const std::string_view variant = FKernels.back().Run->Variant(); !variant.empty())
                FVariant = variant;
        }
        SetInput({});
    }

    void SetInput(const TSliceInput& input) override
    {
        const auto count = static_cast<int64_t>(FKernels.size());
        FCurrent = &FKernels[static_cast<size_t>(((input.Slice % count) + count) % count)];
        FCurrent->Run->SetInput(input);
    }
    std::string_view Variant() const override { return FVariant; }
    void Prepare(int32_t) override { FCurrent->Run->Prepare(FCurrent->Workload->DefaultN); }
    void Iterate(int32_t) override { FCurrent->Run->Iterate(FCurrent->Workload->DefaultN); }

    size_t Parts() const override { return FCurrent->Run->Parts(); }
    std::string PartName(size_t part) const override { return FCurrent->Run->PartName(part); }
    void Corrupt(size_t part) override { FCurrent->Run->Corrupt(part); }
    void FlipBit(size_t part, int bit) override { FCurrent->Run->FlipBit(part, bit); }
    size_t FaultPart() const override { return FCurrent->Run->FaultPart(); }
    std::optional<uint64_t> OutputDigest() const override { return FCurrent->Run->OutputDigest(); }

    // The kernel, and its path where it has several, names the answer ("fma avx2").
    TValue Answer() const
    {
        TValue answer = FCurrent->Words().Answer();
        answer.Variant = FCurrent->Workload->Name + (answer.Variant.empty() ? "" : " " + answer.Variant);
        return answer;
    }
    bool Matches(const TValue& expected) const { return FCurrent->Words().Matches(expected); }
    TMismatch Describe(const TValue& expected) const { return FCurrent->Words().Describe(expected); }
    static TDigests Digests(const TValue& value) { return TWordsRun::Digests(value); }

private:
    std::vector<TKernel> FKernels;
    const TKernel* FCurrent = nullptr;
    std::string FVariant;
};

double Iterations(int32_t /*n*/, uint64_t /*bufferBytes*/)
{
    return 1.0;
}

uint64_t MemoryBytes(int cpu, size_t cpus)
{
    return RegisteredWorkload("memory").DefaultBufferBytes(cpu, cpus);
}

constexpr const char* NChoices[] = {"1"};
constexpr const char* Variants[] = {"sse2", "avx2", "avx512"};

// Every seeded kernel in turn, one a slice.
constinit const TWorkload AllWorkload{
    .Name = "all",
    // Every kernel takes its own default n.
    .MinN = 1,
    .MaxN = 1,
    .DefaultN = 1,
    .NMeaning = "(every kernel at its own default n)",
    .NChoices = NChoices,
    .FixedTitle = "Every kernel in turn (in seconds) versus Iterations",
    .TitlePattern = "Every kernel in turn (in seconds) versus Iterations",
    .Variants = Variants,
    .WorkUnit = "iterations",
    .Work = Iterations,
    .Rate = {"iter/s", 1.0},
    .AnswerSource = TAnswerSource::SeededReferencePasses,
    .TimesVary = true,
    .DefaultBufferBytes = MemoryBytes,
    .KnownAnswers = AllKnownAnswers,
    .AnswerOf = AnswerOfRun<TAllRun>,
    .StartRun = StartRunOf<TAllRun>,
};

} // namespace

const TWorkloadRegistration Registration(AllWorkload, 100);

} // namespace vornex
