#pragma once

#include "burn/Workload.h"

namespace vornex {

// n blocked double-precision matrix products on the slice's seeded operands, by the widest
// vector instructions the CPU has (or the code path asked for), checked word by word against
// what other CPUs compute on the same path.
extern const TWorkload FmaWorkload;

} // namespace vornex
