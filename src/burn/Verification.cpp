#include "burn/Verification.h"

#include <cassert>
#include <stdexcept>

namespace vornex {

TExpectedAnswer TExpectedAnswer::Computed(const TWorkload& workload, int32_t n)
{
    if (!workload.ComputeAnswer)
        throw std::logic_error(std::string(workload.Name) + "'s answer comes from reference passes");
    return {workload, workload.ComputeAnswer(n)};
}

TExpectedAnswer TExpectedAnswer::OfLastIteration(const TBurnRun& burn)
{
    return {burn.Workload(), burn.Workload().AnswerOf(burn.LastRun())};
}

bool TExpectedAnswer::Matches(const TBurnRun& burn) const
{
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
    return FWorkload == other.FWorkload && FAnswer->SameAs(*other.FAnswer);
}

} // namespace vornex
