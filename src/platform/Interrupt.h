#pragma once

#include "platform/SupportedOs.h"

namespace vornex {

// Ctrl-C asks the run to stop after the current iteration; a second one ends the
// process at once with exit code 130.
void InstallInterruptHandler();
bool InterruptRequested();

} // namespace vornex
