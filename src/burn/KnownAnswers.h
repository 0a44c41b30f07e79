#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "burn/Workload.h"

namespace vornex {

// The seed of every known answer's input.
inline constexpr uint64_t KnownAnswerSeed = 0x1a2b3c4d5e6f7;

// The known answers of one workload on one code path, at one n and buffer, ordered by slice.
std::vector<TKnownAnswer> KnownAnswersFor(const TWorkload& workload, std::string_view variant, int32_t n,
                                          uint64_t bufferBytes);

} // namespace vornex
