#pragma once

#include "platform/SupportedOs.h"

namespace vornex {

// SIGINT (Ctrl-C), SIGTERM (a service manager's stop, timeout) and SIGHUP (a dropped session)
// ask the run to stop after the current iteration; a second one ends the process at once with
// exit code 128 + its number. A reader gone from standard output no longer ends the process:
// writes to it fail instead, and the run goes on. Call it first thing: it also takes the stop
// signals that the process was started with blocked, and one that is pending arrives at once.
void InstallInterruptHandler();
bool InterruptRequested();
// The signal that asked the run to stop, or 0.
int InterruptSignal();

} // namespace vornex
