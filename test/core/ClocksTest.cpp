/*
 * Exercises the machine's real clocks and the raising of thread priority. Real readings cannot be
 * predicted, so the tests use bounds: a value must lie between two readings taken around it, or
 * must have grown by at least the time slept. No upper limit is set on a sleep, since a busy
 * machine may stretch it. The priority test instead compares the scheduling state before and
 * after.
 */
#include "platform/Clocks.h"
#include "platform/Process.h"
#include "timing/TALMO_Common.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include <pthread.h>
#include <sys/resource.h>

using namespace vornex;

namespace {

TEST(SystemClocks, PerformanceCounterCountsNanoseconds)
{
    int64_t frequency = 0;
    EXPECT_TRUE(SystemClocks().QueryPerformanceFrequency(frequency));
    // At 1,000,000,000 counts a second, the 5 ms sleep below must add at least 5,000,000 counts.
    EXPECT_EQ(frequency, 1'000'000'000);
    const int64_t before = SystemClocks().QueryPerformanceCounter();
    Sleep(5);
    EXPECT_GE(SystemClocks().QueryPerformanceCounter() - before, 5'000'000);
}

TEST(SystemClocks, TickCountIsTheCountersMillisecondsWrappedTo32Bits)
{
    TPlatformClocks& clocks = SystemClocks();
    const int64_t before = clocks.QueryPerformanceCounter() / 1'000'000;
    // The tick count keeps the low 32 bits of the milliseconds, so 4294967297 ms would read as 1.
    // The bounds are cut by the same cast to stay comparable.
    const uint32_t ticks = clocks.GetTickCount();
    const int64_t after = clocks.QueryPerformanceCounter() / 1'000'000;
    EXPECT_GE(ticks, static_cast<uint32_t>(before));
    EXPECT_LE(ticks, static_cast<uint32_t>(after));
}

TEST(SystemClocks, WallClockIsInWholeMillisecondsOfTheSystemClock)
{
    using namespace std::chrono;
    // Both bounds are floored to milliseconds like the value itself; a finer lower bound could
    // exceed a reading taken later in the same millisecond.
    const int64_t before = floor<milliseconds>(system_clock::now()).time_since_epoch().count();
    const int64_t now = SystemClocks().NowMilliseconds();
    const int64_t after = floor<milliseconds>(system_clock::now()).time_since_epoch().count();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(SystemClocks, TimeStampCounterAdvances)
{
    const int64_t before = SystemClocks().ReadTimeStampCounter();
    Sleep(5);
    // The counter's rate is not known here, so only its direction is checked.
    EXPECT_GT(SystemClocks().ReadTimeStampCounter(), before);
}

TEST(SystemClocks, RestorePriorityPutsBackWhatRaisePriorityChanged)
{
    const int niceBefore = getpriority(PRIO_PROCESS, 0);
    int policyBefore = 0;
    sched_param paramBefore{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policyBefore, &paramBefore), 0);

    SystemClocks().RaisePriority();
    // A lower nice value means a higher priority. Equality is accepted because the system may
    // refuse the raise to a process without the privilege.
    EXPECT_LE(getpriority(PRIO_PROCESS, 0), niceBefore);
    // Raising twice before one restore checks that the second call does not save the already
    // raised state as the one to return to.
    SystemClocks().RaisePriority();
    SystemClocks().RestorePriority();

    int policy = 0;
    sched_param param{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &param), 0);
    EXPECT_EQ(policy, policyBefore);
    EXPECT_EQ(param.sched_priority, paramBefore.sched_priority);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), niceBefore);
}

// Sleeping lasts at least as long as asked, however fast the machine.
TEST(SystemClocks, StopWatchMeasuresASleep)
{
    for (const TStopWatchMode mode : {smPerformanceCounter, smTickCount}) {
        TStopWatch watch;
        // The mode is set before Start, so that the start and the stop are read from the same
        // source.
        watch.SetMode(mode);
        watch.Start();
        Sleep(20);
        EXPECT_GE(watch.Stop(), 0.019L) << "mode " << int{mode};
    }
}

} // namespace
