#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace vornex {

// Work on a thread of its own, pinned to one CPU before the work starts, so that the thread that
// asks stays where it was. What the pinning or the work raises there is raised by Join.
class TPinnedThread {
public:
    TPinnedThread(int cpu, std::function<void()> work);
    // Waits for the work; what it raised then goes unheard.
    ~TPinnedThread();
    TPinnedThread(TPinnedThread&&) = default;
    TPinnedThread& operator=(TPinnedThread&&) = delete;
    TPinnedThread(const TPinnedThread&) = delete;
    TPinnedThread& operator=(const TPinnedThread&) = delete;

    // Waits for the work and raises what it raised.
    void Join();

private:
    std::unique_ptr<std::exception_ptr> FRaised;
    std::thread FThread;
};

// Runs work on a thread pinned to `cpu` and waits for it; raises what it raised, Exception with
// the system's reason when the CPU cannot be pinned.
void RunPinned(int cpu, std::function<void()> work);

} // namespace vornex
