#pragma once

#include <cstdio>

#include "cli/CliOptions.h"

namespace vornex {

// "vornex-cli replay": runs one input again on one CPU and says whether the mismatch came back
// (exit 3) or not (0); 1 when it could not run or the log holds no wrong result.
int ReplayInput(const TCliOptions& options, std::FILE* out, std::FILE* err);

} // namespace vornex
