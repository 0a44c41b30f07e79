#pragma once

#include <cstdio>

#include "cli/CliOptions.h"
#include "common/NumberFormat.h"

namespace vornex {

// The multi-CPU burn: runs, prints, logs and writes its files; returns the exit code.
int RunEngine(const TCliOptions& options, std::FILE* out, std::FILE* err, const TFormatSettings& settings);

// "vornex-cli report FILE": the summary and verdict of a run's event log.
int ReportLog(const TCliOptions& options, std::FILE* out, std::FILE* err, const TFormatSettings& settings);

} // namespace vornex
