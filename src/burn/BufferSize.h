#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "burn/Workload.h"
#include "common/Exceptions.h"
#include "platform/Memory.h"

namespace vornex {

// Memory that a run cannot have, found before it starts: not a bad command line, but more than
// the free memory or a limit of the process leaves.
class EMemoryShort : public Exception {
public:
    using Exception::Exception;
};

// The bytes a kernel over a buffer takes on each of `cpus`, from --size's text: "l1", "l2" or
// "l3" (the share of that cache that falls to the first CPU), a number of bytes with an
// optional K, M or G, or empty for the kernel's own choice, made to fit `room`. Returns 0 for a
// workload without a buffer. Raises Exception, in words for the command line, for a text it cannot
// read, a size too small, and a size given to a workload without a buffer; EMemoryShort for a
// size beyond `room`, and for any workload when `room` cannot hold the threads of a run of `cpus`.
uint64_t BufferBytesFor(const TWorkload& workload, std::string_view size, const std::vector<int>& cpus,
                        const std::string& sysfsRoot = "/sys", const TMemoryRoom& room = MemoryRoom());

// The smallest buffer a kernel takes: a block in each half.
inline constexpr uint64_t SmallestBufferBytes = 8192;

} // namespace vornex
