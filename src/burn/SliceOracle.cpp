#include "burn/SliceOracle.h"

#include <algorithm>

#include "burn/BurnRun.h"
#include "platform/Cpus.h"
#include "timing/TALMO_Common.h"

namespace vornex {

// Made once and used for every slice: setting a workload up may cost more than a pass (the fma
// kernel checks itself against its scalar sums), and a run is made on the thread it runs on.
struct TSliceOracle::TPassRun {
    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

// A pass keeps its run, so that a dissent can be located in what it computed.
struct TSliceOracle::TPass {
    int Cpu;
    TBurnRun* Burn;
    TExpectedAnswer Answer;
};

TSliceOracle::TSliceOracle(const TWorkload& workload, int32_t n, uint64_t seed, uint64_t bufferBytes,
                           std::map<std::string, std::vector<int>> cpusByVariant, std::optional<TInjectedFault> fault)
    : FWorkload(workload),
      FN(n),
      FSeed(seed),
      FBufferBytes(bufferBytes),
      FCpusByVariant(std::move(cpusByVariant)),
      FFault(std::move(fault))
{
}

TSliceOracle::~TSliceOracle() = default;

TBurnRun& TSliceOracle::RunFor(const std::string& variant, size_t pass)
{
    std::unique_ptr<TPassRun>& run = FRuns[variant][pass];
    if (!run) {
        run = std::make_unique<TPassRun>();
        run->Burn.Begin();
        run->Burn.Use(FWorkload, variant, ~uint64_t{0}, FBufferBytes);
    }
    return run->Burn;
}

TSliceOracle::TPass TSliceOracle::Pass(const std::string& variant, size_t pass, int cpu, int64_t slice)
{
    PinCurrentThread(cpu);
    TBurnRun& burn = RunFor(variant, pass);
    burn.SetInput({FSeed, slice});
    burn.RunIteration(FWorkload, FN);
    if (FFault && FFault->Strikes(cpu, 0))
        burn.CorruptLastResult(FFault->Part, FFault->Bit);
    return {cpu, &burn, TExpectedAnswer::OfLastIteration(burn)};
}

// Slice by slice the passes move on to other CPUs, so that no one CPU's answer is trusted for
// long: a CPU that computes wrong is outvoted on its slices and named. With two CPUs no third
// one can settle a disagreement: both are named, and the slice has no answer.
void TSliceOracle::ComputePath(const std::string& variant, const std::vector<int>& cpus, int64_t slice)
{
    const size_t count = cpus.size();
    const auto cpuAt = [&](size_t k) { return cpus[(static_cast<size_t>(slice) + k) % count]; };
    std::vector<TPass> passes;
    passes.push_back(Pass(variant, 0, cpuAt(0), slice));
    passes.push_back(Pass(variant, 1, cpuAt(count > 1 ? 1 : 0), slice));
    if (!passes[0].Answer.SameAs(passes[1].Answer) && count > 2)
        passes.push_back(Pass(variant, 2, cpuAt(2), slice));
    std::vector<TExpectedAnswer> answers;
    answers.reserve(passes.size());
    for (const TPass& pass : passes)
        answers.push_back(pass.Answer);
    const std::optional<size_t> leader = LeadingAnswer(answers);
    const std::lock_guard lock(FMutex);
    if (leader)
        FAnswers[{variant, slice}] = std::make_shared<const TExpectedAnswer>(answers[*leader]);
    for (size_t k = 0; k < passes.size(); ++k) {
        const TExpectedAnswer& against = answers[leader.value_or(k == 0 ? 1 : 0)];
        if (!passes[k].Answer.SameAs(against))
            AddDissent(passes[k].Cpu, against.Describe(*passes[k].Burn));
    }
}

void TSliceOracle::AddDissent(int cpu, TMismatch mismatch)
{
    if (FDissents.size() < KeptDissents)
        FDissents.push_back({cpu, std::move(mismatch)});
    ++FDissentCount[cpu];
}

void TSliceOracle::Compute(int64_t slice)
{
    for (const auto& [variant, cpus] : FCpusByVariant)
        ComputePath(variant, cpus, slice);
}

std::shared_ptr<const TExpectedAnswer> TSliceOracle::Answer(const std::string& variant, int64_t slice) const
{
    const std::lock_guard lock(FMutex);
    const auto found = FAnswers.find({variant, slice});
    return found == FAnswers.end() ? nullptr : found->second;
}

void TSliceOracle::Forget(int64_t slice)
{
    const std::lock_guard lock(FMutex);
    std::erase_if(FAnswers, [slice](const auto& entry) { return entry.first.second < slice; });
}

std::vector<TDissent> TSliceOracle::Dissents() const
{
    const std::lock_guard lock(FMutex);
    return FDissents;
}

std::map<int, int64_t> TSliceOracle::DissentCounts() const
{
    const std::lock_guard lock(FMutex);
    return FDissentCount;
}

} // namespace vornex
