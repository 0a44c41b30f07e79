/*
 * Runs the work on a second thread while the calling thread polls for an interrupt every 10 ms.
 */
#include "cli/Stoppable.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/Interrupt.h"

namespace vornex {

void RunStoppable(const std::function<void()>& work, const std::function<void()>& stop)
{
    constexpr auto Poll = std::chrono::milliseconds(10);
    std::exception_ptr raised;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // An exception leaving the thread's function would end the process through
            // std::terminate, so it is kept and raised again after the join.
            raised = std::current_exception();
        }
        ended.store(true, std::memory_order_release);
    });
    for (bool stopped = false; !ended.load(std::memory_order_acquire); std::this_thread::sleep_for(Poll))
        if (!stopped && InterruptRequested()) {
            stop();
            stopped = true;
        }
    worker.join();
    if (raised)
        std::rethrow_exception(raised);
}

} // namespace vornex
