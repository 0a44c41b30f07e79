#pragma once

#include "burn/Workload.h"

namespace vornex {

// 64-bit integer multiplies (both halves), divisions, rotations, bit counts and carries on
// seeded words, round after round.
extern const TWorkload IntWorkload;

} // namespace vornex
