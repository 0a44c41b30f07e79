#pragma once

#include "cli/CliOptions.h"
#include "cli/OptionReader.h"

namespace vornex {

// "replay LOG" or "replay --workload ... --cpu CPU", with --retest for the runs it makes; the
// reader stands at "replay".
TCliOptions ParseReplay(TOptionReader& reader);

} // namespace vornex
