#include "burn/KnownAnswers.h"

#include <algorithm>

namespace vornex {

std::vector<TKnownAnswer> KnownAnswersFor(const TWorkload& workload, std::string_view variant, int32_t n,
                                          uint64_t bufferBytes)
{
    std::vector<TKnownAnswer> found;
    for (const TKnownAnswer& known : workload.KnownAnswers)
        if (known.Variant == variant && known.N == n && known.BufferBytes == bufferBytes)
            found.push_back(known);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.Slice < b.Slice; });
    return found;
}

} // namespace vornex
