#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace vornex {

// What a run and a replay both check once their options are read; each raises EUsage.

// An n outside the workload's range burns nothing, or has no answer to check against.
void CheckN(const TBurnSettings& burn);
// --isa names a code path of the workload.
void CheckVariant(const TCliOptions& options);
// The buffer --size gives the workload on these CPUs. A --size that cannot be read is a bad
// command line; memory that the run cannot have is not (EMemoryShort).
uint64_t BufferBytesOf(const TWorkload& workload, const std::string& size, const std::vector<int>& cpus,
                       const std::string& sysfsRoot);

} // namespace vornex
