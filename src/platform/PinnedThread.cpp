/*
 * Starts a thread that pins itself and then runs the given work, storing whatever either raises
 * for Join to raise again in the caller.
 */
#include "platform/PinnedThread.h"

#include "platform/Cpus.h"

namespace vornex {

TPinnedThread::TPinnedThread(int cpu, std::function<void()> work) : FRaised(std::make_unique<std::exception_ptr>())
{
    // Holds the heap slot's address, which stays valid when the TPinnedThread object moves
    // mid-run.
    FThread = std::thread([cpu, work = std::move(work), &raised = *FRaised] {
        try {
            PinCurrentThread(cpu);
            work();
        } catch (...) {
            raised = std::current_exception();
        }
    });
}

TPinnedThread::~TPinnedThread()
{
    if (FThread.joinable())
        FThread.join();
}

void TPinnedThread::Join()
{
    FThread.join();
    if (*FRaised)
        std::rethrow_exception(*FRaised);
}

void RunPinned(int cpu, std::function<void()> work)
{
    TPinnedThread(cpu, std::move(work)).Join();
}

} // namespace vornex
