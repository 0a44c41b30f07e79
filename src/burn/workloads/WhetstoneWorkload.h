#pragma once

#include "burn/Workload.h"

namespace vornex {

// The run's Whetstone test, n passes of it, checked module by module against what most CPUs
// compute in a reference pass.
extern const TWorkload WhetstoneWorkload;

} // namespace vornex
