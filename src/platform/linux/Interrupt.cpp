#include "platform/Interrupt.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include "platform/Files.h"

namespace vornex {

namespace {

// Signals may reach two threads at once: each handler must see whether the other came first.
std::atomic<int> Requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

void OnInterrupt(int signal)
{
    if (Requested.exchange(signal) != 0) {
        // A file being written would stay beside its target, half written.
        RemoveUnfinishedFiles();
        ::_exit(128 + signal);
    }
}

} // namespace

void InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Output interrupted by the first signal carries on instead of failing.
    action.sa_flags = SA_RESTART;
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
        sigaddset(&stops, signal);
    }
    ::signal(SIGPIPE, SIG_IGN);
    // A stop signal blocked by whoever started the process, and one that came meanwhile, arrive now.
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

bool InterruptRequested()
{
    return Requested.load() != 0;
}

int InterruptSignal()
{
    return Requested.load();
}

} // namespace vornex
