#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/NumberFormat.h"

namespace vornex {

// The whole tool: args are the arguments after the program name, settings the separators
// of the result texts and the data file. Returns the exit code: 0 done, 1 a failed workload,
// file or standard output, 2 a bad command line, 128 + the number of a signal that stopped
// the run.
int RunCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, const TFormatSettings& settings);

} // namespace vornex
