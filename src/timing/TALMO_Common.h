#pragma once

#include <cstdint>

#include "common/Exceptions.h"
#include "platform/Clocks.h"

namespace vornex {

class EHiResNotAvailable : public Exception {
public:
    EHiResNotAvailable() : Exception("High resolution timer is not available") {}
};

enum TStopWatchMode : uint8_t { smPerformanceCounter = 0, smTickCount = 1, smTimeStampCounter = 2 };

// Interval timer over one of three time sources; intervals in seconds, 80-bit extended.
class TStopWatch {
public:
    explicit TStopWatch(TPlatformClocks& clocks = SystemClocks());

    void SetMode(TStopWatchMode mode);
    void Start();
    long double Stop();
    long double ElapsedSeconds() const { return FElapsed; }

    TStopWatchMode Mode() const { return FMode; }
    bool Calibrated() const { return FCalibrated; }
    bool HiResAvailable() const { return FHiResAvailable; }
    int64_t StartReading() const { return FStart; }
    int64_t StopReading() const { return FStop; }
    int64_t Frequency() const { return FFrequency; }
    long double TscFrequency() const { return FTscFrequency; }
    int64_t TscOverhead() const { return FTscOverhead; }
    int32_t CalibrationTime() const { return FCalibrationTime; }

    // Pairs a reading of the current source with the platform's monotonic clock, so that later
    // readings convert to it through the source's frequency whatever the counter is.
    void LinkToMonotonic();
    // A reading of the current source on the monotonic clock, in nanoseconds; after LinkToMonotonic.
    int64_t MonotonicNsAt(int64_t reading) const;

protected:
    void SetCalibrationTime(int32_t milliseconds) { FCalibrationTime = milliseconds; }
    void Calibrate();

private:
    int64_t Reading();
    long double CountsPerSecond() const;

    TPlatformClocks* FClocks;
    int64_t FStart = -1;
    int64_t FStop = -1;
    int64_t FFrequency = 0;
    long double FTscFrequency = -1.0L;
    long double FElapsed = -1.0L;
    TStopWatchMode FMode = smPerformanceCounter;
    bool FCalibrated = false;
    bool FHiResAvailable = false;
    int64_t FTscOverhead = 0;
    int32_t FCalibrationTime = 0;
    int64_t FLinkReading = 0;
    int64_t FLinkNs = 0;
};

// The processor's time-stamp counter, read alone with no fence.
int64_t ReadTimeStampCounter();

// Doubly recursive Fibonacci; raises EIntOverflow for n >= 47.
int32_t Fibonacci(int32_t n);

} // namespace vornex
