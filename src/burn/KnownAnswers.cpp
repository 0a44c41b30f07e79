/*
 * Picks from a workload's table the answers whose code path, size and buffer all match exactly.
 */
#include "burn/KnownAnswers.h"

#include <algorithm>

#include "burn/Engine.h"
#include "burn/Workload.h"

namespace vornex {

static_assert(KnownAnswerSeed <= MaxSeed);

std::vector<TKnownAnswer> KnownAnswersFor(const TWorkload& workload, std::string_view variant, int32_t n,
                                          uint64_t bufferBytes)
{
    std::vector<TKnownAnswer> found;
    for (const TKnownAnswer& known : workload.KnownAnswers)
        if (known.Variant == variant && known.N == n && known.BufferBytes == bufferBytes)
            found.push_back(known);
    // Stable, so entries of the same slice stay in the table's order.
    std::ranges::stable_sort(found, {}, &TKnownAnswer::Slice);
    return found;
}

} // namespace vornex
