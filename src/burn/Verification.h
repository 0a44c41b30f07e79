#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "burn/BurnRun.h"
#include "burn/Workload.h"

namespace vornex {

// The answer every iteration of one workload and n must give, known before the run.
class TExpectedAnswer {
public:
    // The workload's own reference, computed apart from its algorithm; raises what that
    // raises for an n it cannot compute (EIntOverflow, ERangeError), and std::logic_error for
    // a workload whose answer comes from reference passes.
    static TExpectedAnswer Computed(const TWorkload& workload, int32_t n);
    // What the last iteration of `burn` computed: the answer of a reference pass.
    static TExpectedAnswer OfLastIteration(const TBurnRun& burn);

    const TWorkload& Workload() const { return *FWorkload; }
    // Named digests, as the JSON's "expected" object lists them.
    TDigests Digests() const { return FAnswer->Digests(); }

    // Cheap enough for every iteration: no allocation. `burn` last ran this answer's workload.
    bool Matches(const TBurnRun& burn) const;
    TMismatch Describe(const TBurnRun& burn) const;
    bool SameAs(const TExpectedAnswer& other) const;

private:
    TExpectedAnswer(const TWorkload& workload, std::shared_ptr<const TAnswer> answer)
        : FWorkload(&workload), FAnswer(std::move(answer))
    {
    }

    const TWorkload* FWorkload;
    std::shared_ptr<const TAnswer> FAnswer;
};

// A reference pass on the calling thread.
TExpectedAnswer OwnReferencePass(const TWorkload& workload, int32_t n);
// A reference pass on each CPU at once, each on a thread of its own pinned there; a CPU that
// cannot be pinned gives none.
std::vector<TExpectedAnswer> PassesOn(const std::vector<int>& cpus, const TWorkload& workload, int32_t n);

// The answer that more of `answers` gave than any other: its first index; nothing on a tie.
std::optional<size_t> LeadingAnswer(std::span<const TExpectedAnswer> answers);

} // namespace vornex
