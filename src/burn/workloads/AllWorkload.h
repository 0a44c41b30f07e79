#pragma once

#include "burn/Workload.h"

namespace vornex {

// Every seeded kernel in turn, one a slice.
extern const TWorkload AllWorkload;

} // namespace vornex
