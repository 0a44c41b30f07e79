#pragma once

#include "cli/CliOptions.h"

namespace vornex {

// Every file the command line writes, checked before any work, so that a run of hours never
// ends in "cannot write". Raises EUsage when two outputs, or an output and the log 'report'
// reads, are one file (by name, or by device and inode through links), and EFCreateError,
// naming the path and the system's reason, when an output cannot be written.
void CheckOutputPaths(const TCliOptions& options);

} // namespace vornex
