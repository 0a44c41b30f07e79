#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vornex {

// A thread that calls its tick once a period at steady times: a late tick does not shift the
// ones after it, and ticks missed while the machine was too busy are dropped rather than caught up
// in a burst. Stop wakes it at once.
class TPeriodicThread {
public:
    // `tick` returns false to end the thread.
    TPeriodicThread(std::chrono::nanoseconds period, std::function<bool()> tick);
    ~TPeriodicThread();
    TPeriodicThread(const TPeriodicThread&) = delete;
    TPeriodicThread& operator=(const TPeriodicThread&) = delete;

    // The first tick comes a period after.
    void Start();
    // True when this call ended a thread that ran, so that its owner takes a last reading once.
    bool Stop();

private:
    void Run();

    std::chrono::nanoseconds FPeriod;
    std::function<bool()> FTick;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

} // namespace vornex
