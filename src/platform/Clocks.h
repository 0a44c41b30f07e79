#pragma once

#include <cstdint>

#include "platform/SupportedOs.h"

namespace vornex {

// Nanoseconds of the machine's monotonic clock: the one time base of records, deadlines, sensor
// samples and output. Any other counter is converted to it before it is compared.
int64_t MonotonicNs();

// The time sources and priority controls the stopwatch needs. Tests substitute their own
// to reach the tick-count wrap, a machine without a performance counter and the calibration.
class TPlatformClocks {
public:
    virtual ~TPlatformClocks() = default;

    // Counts per second; false when there is no performance counter.
    virtual bool QueryPerformanceFrequency(int64_t& frequency) = 0;
    virtual int64_t QueryPerformanceCounter() = 0;
    // Milliseconds of a monotonic clock, wrapping at 32 bits.
    virtual uint32_t GetTickCount() = 0;
    virtual int64_t ReadTimeStampCounter() = 0;
    // Wall-clock milliseconds, for the calibration loop.
    virtual int64_t NowMilliseconds() = 0;
    // The time base the performance counter's readings are converted to.
    virtual int64_t MonotonicNanoseconds() { return MonotonicNs(); }

    // Best effort: raises the process and thread to their highest priority; failures ignored.
    virtual void RaisePriority() = 0;
    // Puts back what the last RaisePriority changed.
    virtual void RestorePriority() = 0;
};

// The real clocks of this machine.
TPlatformClocks& SystemClocks();

} // namespace vornex
