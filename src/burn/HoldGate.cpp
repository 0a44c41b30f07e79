#include "burn/HoldGate.h"

#include <chrono>
#include <thread>

namespace vornex {

// The fence orders the store before the worker's next look at the holds: a retest that saw it not
// burning had already raised its hold, which that look sees.
void THoldGate::Enter()
{
    FBurning.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void THoldGate::Leave()
{
    FBurning.store(false);
}

bool THoldGate::WaitIfHeld()
{
    int holds = FHolds.load(std::memory_order_acquire);
    if (holds == 0)
        return false;
    FHeld.store(true);
    for (; holds > 0; holds = FHolds.load())
        FHolds.wait(holds);
    FHeld.store(false);
    return true;
}

void THoldGate::Hold()
{
    FHolds.fetch_add(1);
    while (FBurning.load() && !FHeld.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void THoldGate::Release()
{
    FHolds.fetch_sub(1);
    FHolds.notify_all();
}

} // namespace vornex
