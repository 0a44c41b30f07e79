#pragma once

#include <cstdint>

namespace vornex {

// The processor's cycle or time-stamp counter, read alone with no fence; a monotonic
// nanosecond clock on an architecture without one.
int64_t ReadCycleCounter();

} // namespace vornex
