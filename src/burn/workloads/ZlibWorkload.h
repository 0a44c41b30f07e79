#pragma once

#include <cstddef>
#include <vector>

#include "burn/Workload.h"

namespace vornex {

inline constexpr size_t ZlibInputBytes = size_t{32} * 1024;
// The level every pass compresses at, zlib's default.
inline constexpr int ZlibLevel = 6;

// A slice's data: blocks of runs of one byte, of words from a small dictionary and of random
// bytes, in a seeded order and of seeded lengths.
std::vector<unsigned char> ZlibInput(const TSliceInput& input);

} // namespace vornex
