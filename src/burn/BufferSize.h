#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "burn/Workload.h"

namespace vornex {

// The bytes a kernel over a buffer takes on each of `cpus`, from --size's text: "l1", "l2" or
// "l3" (the share of that cache that falls to the first CPU), a number of bytes with an
// optional K, M or G, or empty for the kernel's own choice. Raises Exception, in words for the
// command line, for a text it cannot read, a size too small or beyond the free memory, and a
// size given to a workload without a buffer.
uint64_t BufferBytesFor(const TWorkload& workload, std::string_view size, const std::vector<int>& cpus,
                        const std::string& sysfsRoot = "/sys");

// The smallest buffer a kernel takes: a block in each half.
inline constexpr uint64_t SmallestBufferBytes = 8192;

} // namespace vornex
