#include "platform/Interrupt.h"

#include <csignal>
#include <unistd.h>

namespace vornex {

namespace {

volatile std::sig_atomic_t Requested = 0;

void OnInterrupt(int)
{
    if (Requested)
        ::_exit(130);
    Requested = 1;
}

} // namespace

void InstallInterruptHandler()
{
    Requested = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Output interrupted by the first Ctrl-C carries on instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested()
{
    return Requested != 0;
}

} // namespace vornex
