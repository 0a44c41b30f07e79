#include "burn/Engine.h"

#include <algorithm>

namespace vornex {

// Runs of the input on the CPU that failed, its core's other threads, another core and another
// package. Each CPU's worker is held between two iterations while a run is on its CPU; one retest
// at a time, since each takes a buffer beside the burn's.
void TBurnEngine::Retest(const TCpuTopology& place, const TRetestInput& input)
{
    std::vector<TCpuTopology> candidates;
    for (const auto& worker : FWorkers)
        candidates.push_back(worker->Place());
    candidates.insert(candidates.end(), FOthers.begin(), FOthers.end());
    TRetest retest;
    {
        const std::lock_guard lock(FRetestMutex);
        for (const auto& [probed, role] : ProbePlaces(place, candidates))
            retest.push_back(Probe(input, probed, role));
    }
    const std::lock_guard lock(FFindingsMutex);
    FRetests.push_back({place.Cpu, input.Iteration, std::move(retest)});
}

TRetestProbe TBurnEngine::Probe(const TRetestInput& input, const TCpuTopology& place, TProbeRole role)
{
    TWorker* held = WorkerOn(place.Cpu);
    const THold hold(held ? &held->FGate : nullptr);
    const TProbeOutcome outcome
        = RunOnCpu(input, place.Cpu, FSettings.Retests, FeatureMaskOf(place.Cpu), FFault, FStop);
    return {place, role, outcome.Runs, outcome.Reproduced, outcome.Failure};
}

TRetestInput TBurnEngine::RetestInputOf(const std::string& variant, const TAnswerRef& answer, int64_t iteration) const
{
    TRetestInput input{
        FSettings.Workload, FSettings.N,           variant,
        std::nullopt,       FSettings.BufferBytes, std::shared_ptr<const TExpectedAnswer>(answer, &answer->Answer),
        iteration};
    if (IsSeeded(*FSettings.Workload))
        input.Slice = answer->Input;
    return input;
}

// The wrong result goes out at once; its retest follows as a report of its own. Only a CPU's
// first wrong result is retested, so that a CPU that keeps going does not spend its run on them.
void TBurnEngine::OnWrongResult(TWorker& worker, const TCheck& check, TBurnRun& burn, int64_t iteration)
{
    TMismatch mismatch = check.Answer->Answer.Describe(burn);
    if (IsSeeded(*FSettings.Workload))
        mismatch.Seed = check.Answer->Input.Seed;
    const bool first = worker.ErrorCount() == 0;
    worker.AddError(iteration, std::move(mismatch));
    if (!first || FSettings.Retests <= 0)
        return;
    // Not burning while it retests: a retest of another CPU's may run on its CPU meanwhile.
    worker.FGate.Leave();
    Retest(worker.Place(), RetestInputOf(worker.Variant(), check.Answer, iteration));
    worker.FGate.Enter();
}

// A reference pass that computed wrong is a wrong result of its CPU, tested or not. One that a
// third core or the known answer proved wrong is retested as a burn's is.
void TBurnEngine::OnFinding(TRefereeFinding finding)
{
    if (IsSeeded(*FSettings.Workload))
        finding.Mismatch.Seed = finding.Input.Seed;
    TWorker* worker = WorkerOn(finding.Place.Cpu);
    bool first = false;
    if (worker) {
        first = worker->ErrorCount() == 0;
        worker->AddError(0, finding.Mismatch, finding.Disagreement);
    } else {
        const std::lock_guard lock(FFindingsMutex);
        first = std::none_of(FRefereeErrors.begin(), FRefereeErrors.end(),
                             [&](const TResultError& error) { return error.Cpu == finding.Place.Cpu; });
        if (FRefereeErrors.size() < FRefereeErrors.capacity())
            FRefereeErrors.push_back({finding.Place.Cpu,
                                      finding.Place.Core,
                                      finding.Place.Package,
                                      0,
                                      finding.Mismatch,
                                      {},
                                      finding.Disagreement});
        ++FRefereeErrorCount;
    }
    if (first && FSettings.Retests > 0 && finding.Against && !finding.Disagreement.SettledBy.empty())
        Retest(finding.Place, RetestInputOf(finding.Variant, finding.Against, 0));
}

std::vector<TResultError> TBurnEngine::RefereeErrors(size_t from) const
{
    const std::lock_guard lock(FFindingsMutex);
    return {FRefereeErrors.begin() + static_cast<std::ptrdiff_t>(std::min(from, FRefereeErrors.size())),
            FRefereeErrors.end()};
}

int64_t TBurnEngine::RefereeErrorCount() const
{
    const std::lock_guard lock(FFindingsMutex);
    return FRefereeErrorCount;
}

std::vector<TRetestReport> TBurnEngine::Retests(size_t from) const
{
    const std::lock_guard lock(FFindingsMutex);
    return {FRetests.begin() + static_cast<std::ptrdiff_t>(std::min(from, FRetests.size())), FRetests.end()};
}

std::string TBurnEngine::NotRefereed() const
{
    return FPhase1.load(std::memory_order_acquire) ? FNotRefereed : std::string();
}

} // namespace vornex
