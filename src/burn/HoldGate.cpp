#include "burn/HoldGate.h"

namespace vornex {

// The fence orders the store before the worker's next look at the holds: a retest that saw it not
// burning had already raised its hold, which that look sees.
void THoldGate::Enter()
{
    FState.store(Burning);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void THoldGate::Leave()
{
    FState.store(Idle);
    FState.notify_all();
}

bool THoldGate::WaitIfHeld()
{
    int holds = FHolds.load(std::memory_order_acquire);
    if (holds == 0)
        return false;
    FState.store(Held);
    FState.notify_all();
    for (; holds > 0; holds = FHolds.load())
        FHolds.wait(holds);
    FState.store(Burning);
    return true;
}

// Waits while the worker is inside an iteration; it says when it is between two or burns no more.
void THoldGate::Hold()
{
    FHolds.fetch_add(1);
    for (int state = FState.load(); state == Burning; state = FState.load())
        FState.wait(Burning);
}

void THoldGate::Release()
{
    FHolds.fetch_sub(1);
    FHolds.notify_all();
}

} // namespace vornex
