/*
 * Runs a callback on its own thread at fixed points in time, until the callback returns false or
 * Stop sets the flag, wakes the wait and joins.
 */
#include "common/PeriodicThread.h"

namespace vornex {

TPeriodicThread::TPeriodicThread(std::chrono::nanoseconds period, std::function<bool()> tick)
    : FPeriod(period), FTick(std::move(tick))
{
}

TPeriodicThread::~TPeriodicThread()
{
    Stop();
}

void TPeriodicThread::Start()
{
    FThread = std::thread([this] { Run(); });
}

bool TPeriodicThread::Stop()
{
    {
        const std::lock_guard lock(FMutex);
        if (FStop)
            return false;
        FStop = true;
    }
    FWake.notify_all();
    if (!FThread.joinable())
        return false;
    FThread.join();
    return true;
}

void TPeriodicThread::Run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + FPeriod;
    std::unique_lock lock(FMutex);
    while (!FWake.wait_until(lock, next, [this] { return FStop; })) {
        // The tick runs unlocked, so Stop can set the flag meanwhile; its join then waits for the
        // tick to finish.
        lock.unlock();
        const bool more = FTick();
        lock.lock();
        if (!more)
            return;
        next += FPeriod;
        // Skips the missed points: with a period of 10, next at 20 and now at 47, next becomes 20
        // + (2 + 1) * 10 = 50.
        if (const Clock::time_point now = Clock::now(); next <= now)
            next += ((now - next) / FPeriod + 1) * FPeriod;
    }
}

} // namespace vornex
