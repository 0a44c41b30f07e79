/*
 * Builds the answer a workload is expected to give, compares runs with it and picks the answer
 * most reference passes agree on. An answer is computed directly or taken from the last iteration
 * of a burn. PassesOn gathers one such answer per pinned thread, and LeadingAnswer can then choose
 * among a set of them.
 */
#include "burn/Verification.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "platform/PinnedThread.h"
#include "timing/TALMO_Common.h"

namespace vornex {

TExpectedAnswer TExpectedAnswer::Computed(const TWorkload& workload, int32_t n)
{
    if (!AnswerComputed(workload))
        throw std::logic_error(std::string(workload.Name) + "'s answer comes from reference passes");
    return {workload, workload.ComputeAnswer(n)};
}

TExpectedAnswer TExpectedAnswer::OfLastIteration(const TBurnRun& burn)
{
    return {burn.Workload(), burn.Workload().AnswerOf(burn.LastRun())};
}

bool TExpectedAnswer::Matches(const TBurnRun& burn) const
{
    // Answers are only comparable within one workload object, identified by its address. The check
    // is gone when NDEBUG is defined, so callers must keep to it themselves.
    assert(&burn.Workload() == FWorkload);
    return FAnswer->Matches(burn.LastRun());
}

TMismatch TExpectedAnswer::Describe(const TBurnRun& burn) const
{
    assert(&burn.Workload() == FWorkload);
    return FAnswer->Describe(burn.LastRun());
}

bool TExpectedAnswer::SameAs(const TExpectedAnswer& other) const
{
    // The workloads are compared first, so answers of different ones never reach the inner SameAs.
    return FWorkload == other.FWorkload && FAnswer->SameAs(*other.FAnswer);
}

// Returns the index of the first answer of the largest group of equal ones, or nothing for a tie
// or no answers. A, B, B, C gives 1; A, A, B, B gives nothing.
std::optional<size_t> LeadingAnswer(std::span<const TExpectedAnswer> answers)
{
    size_t leader = 0;
    int64_t leaderCount = 0;
    bool tied = false;
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto same = [&](const TExpectedAnswer& other) { return answers[i].SameAs(other); };
        // This group was counted at its first member; counting it again would make it tie with
        // itself.
        if (std::any_of(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(i), same))
            continue;
        const int64_t count = std::count_if(answers.begin(), answers.end(), same);
        if (count > leaderCount) {
            leader = i;
            leaderCount = count;
            // A larger group cancels a tie among smaller ones.
            tied = false;
        } else if (count == leaderCount) {
            tied = true;
        }
    }
    return leaderCount > 0 && !tied ? std::optional(leader) : std::nullopt;
}

TExpectedAnswer OwnReferencePass(const TWorkload& workload, int32_t n)
{
    TStopWatch watch;
    TBurnRun burn(watch);
    burn.Begin();
    burn.RunIteration(workload, n);
    return TExpectedAnswer::OfLastIteration(burn);
}

std::vector<TExpectedAnswer> PassesOn(const std::vector<int>& cpus, const TWorkload& workload, int32_t n)
{
    // Sized up front so that each thread writes only its own slot and the vector never reallocates
    // under them.
    std::vector<std::optional<TExpectedAnswer>> answers(cpus.size());
    std::vector<TPinnedThread> passes;
    passes.reserve(cpus.size());
    for (size_t i = 0; i < cpus.size(); ++i)
        passes.emplace_back(cpus[i], [&answers, &workload, n, i] { answers[i] = OwnReferencePass(workload, n); });
    for (TPinnedThread& pass : passes) {
        // A pass that throws leaves its slot empty and does not keep the others from being joined.
        try {
            pass.Join();
        } catch (const std::exception&) {
        }
    }
    std::vector<TExpectedAnswer> given;
    // Empty slots are dropped, so the result may be shorter than `cpus` and its indices need not
    // match.
    for (const std::optional<TExpectedAnswer>& answer : answers)
        if (answer)
            given.push_back(*answer);
    return given;
}

} // namespace vornex
