#pragma once

#include "burn/Workload.h"

namespace vornex {

// Copy, invert and checksum passes over a buffer of each CPU's own: sized to a cache's share
// (cache) or far beyond the caches (memory).
extern const TWorkload CacheWorkload;
extern const TWorkload MemoryWorkload;

} // namespace vornex
