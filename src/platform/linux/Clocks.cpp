/*
 * Implements the platform clocks over POSIX calls and lets a caller raise its scheduling priority
 * and put it back. The performance counter and the tick count both derive from CLOCK_MONOTONIC, so
 * they advance together, while NowMilliseconds follows the settable system clock. Raising saves
 * the old nice value and thread policy in the one shared object, and restoring uses them on the
 * calling thread, so both calls belong on the same thread.
 */
#include "platform/Clocks.h"

#include <cerrno>
#include <chrono>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include "platform/TimeStampCounter.h"

namespace vornex {

int64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

namespace {

// The lowest nice value RLIMIT_NICE grants an unprivileged process: a limit r allows 20 - r.
int RlimitNice()
{
    rlimit limit{};
    // The bound of 40 also keeps the result within -20 to 20: a limit of 30 gives -10, a limit of
    // 0 gives 20.
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 40)
        return -20;
    return 20 - static_cast<int>(limit.rlim_cur);
}

class TPosixClocks final : public TPlatformClocks {
public:
    bool QueryPerformanceFrequency(int64_t& frequency) override
    {
        frequency = 1'000'000'000;
        return true;
    }

    int64_t QueryPerformanceCounter() override { return MonotonicNs(); }

    // Wraps to 0 after 2^32 ms, about 49.7 days.
    uint32_t GetTickCount() override { return static_cast<uint32_t>(MonotonicNs() / 1'000'000); }

    int64_t ReadTimeStampCounter() override { return ReadCycleCounter(); }

    int64_t NowMilliseconds() override
    {
        using namespace std::chrono;
        return floor<milliseconds>(system_clock::now()).time_since_epoch().count();
    }

    void RaisePriority() override
    {
        // Undoes an earlier raise first, or the raised values would be saved as the ones to
        // restore.
        RestorePriority();
        RaiseProcess();
        RaiseThread();
    }

    void RestorePriority() override
    {
        if (FThreadSaved)
            pthread_setschedparam(pthread_self(), FThreadPolicy, &FThreadParam);
        if (FNiceSaved)
            setpriority(PRIO_PROCESS, 0, FNice);
        FThreadSaved = false;
        FNiceSaved = false;
    }

private:
    void RaiseProcess()
    {
        // -1 is a valid nice value, so only errno tells a failure apart.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        if (errno != 0)
            return;
        FNice = nice;
        FNiceSaved = true;
        // When -20 is refused, settles for the limit's value, but only if that improves on the
        // present one: with nice 0, a limit of 30 gives -10 and a limit of 0 changes nothing.
        if (setpriority(PRIO_PROCESS, 0, -20) != 0 && RlimitNice() < nice)
            setpriority(PRIO_PROCESS, 0, RlimitNice());
    }

    void RaiseThread()
    {
        if (pthread_getschedparam(pthread_self(), &FThreadPolicy, &FThreadParam) != 0)
            return;
        FThreadSaved = true;
        sched_param realtime{};
        realtime.sched_priority = sched_get_priority_max(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime);
    }

    bool FNiceSaved = false;
    int FNice = 0;
    bool FThreadSaved = false;
    int FThreadPolicy = SCHED_OTHER;
    sched_param FThreadParam{};
};

} // namespace

TPlatformClocks& SystemClocks()
{
    static TPosixClocks clocks;
    return clocks;
}

} // namespace vornex
