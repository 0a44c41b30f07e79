/*
 * Measures an interval as the difference of two readings of the selected clock, divided by that
 * clock's counts per second. The rate of the time-stamp counter is not known in advance, so the
 * first switch to it calibrates the counter against a reference clock while a Fibonacci load runs.
 * The same rates turn a reading into monotonic nanoseconds once LinkToMonotonic has stored a pair.
 * A counter difference that overflows 64 bits raises EIntOverflow.
 */
#include "timing/TALMO_Common.h"

#include <cmath>
#include <limits>

#include "platform/TimeStampCounter.h"

namespace vornex {

namespace {

int64_t CheckedSub(int64_t a, int64_t b)
{
    int64_t difference;
    if (__builtin_sub_overflow(a, b, &difference))
        throw EIntOverflow();
    return difference;
}

// Whole milliseconds between two wall-clock readings, never negative; a gap too wide
// for 64 bits counts as the widest there is.
int64_t MillisecondsBetween(int64_t now, int64_t then)
{
    int64_t difference;
    // The minimum value is caught as well, because its negation does not fit in 64 bits.
    if (__builtin_sub_overflow(now, then, &difference) || difference == std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::max();
    return difference < 0 ? -difference : difference;
}

// Calibration times against the performance counter when there is one, whatever the mode.
int64_t ReferenceReading(TPlatformClocks& clocks, bool hiResAvailable)
{
    return hiResAvailable ? clocks.QueryPerformanceCounter() : int64_t{clocks.GetTickCount()};
}

// Holds the raised priority for its own lifetime, so the priority is restored even when
// calibration throws.
class TPriorityBoost {
public:
    explicit TPriorityBoost(TPlatformClocks& clocks) : FClocks(clocks) { FClocks.RaisePriority(); }
    ~TPriorityBoost() { FClocks.RestorePriority(); }
    TPriorityBoost(const TPriorityBoost&) = delete;
    TPriorityBoost& operator=(const TPriorityBoost&) = delete;

private:
    TPlatformClocks& FClocks;
};

} // namespace

TStopWatch::TStopWatch(TPlatformClocks& clocks) : FClocks(&clocks)
{
    FHiResAvailable = FClocks->QueryPerformanceFrequency(FFrequency);
    SetCalibrationTime(1000);
}

void TStopWatch::SetMode(TStopWatchMode mode)
{
    // Checked before a field changes, so a refused mode leaves the watch as it was.
    if (!FHiResAvailable && mode == smPerformanceCounter)
        throw EHiResNotAvailable();
    FMode = mode;
    // Runs once per watch. Calibrate uses FStart, FStop and FElapsed for its own measurement, so
    // the clearing below has to come after it.
    if (mode == smTimeStampCounter && !FCalibrated)
        Calibrate();
    FStart = -1;
    FStop = -1;
    FElapsed = -1.0L;
}

int64_t TStopWatch::Reading()
{
    switch (FMode) {
    case smTickCount: return int64_t{FClocks->GetTickCount()};
    case smTimeStampCounter: return FClocks->ReadTimeStampCounter();
    default: return FClocks->QueryPerformanceCounter();
    }
}

void TStopWatch::Start()
{
    FStart = Reading();
    FStop = -1;
    FElapsed = -1.0L;
}

long double TStopWatch::Stop()
{
    FStop = Reading();
    const int64_t counts = CheckedSub(FStop, FStart);
    switch (FMode) {
    case smTickCount: FElapsed = static_cast<long double>(counts) / 1000.0L; break;
    case smTimeStampCounter:
        // The overhead is the gap between two adjacent counter reads. With 5000 counts, an
        // overhead of 40 and 1e9 counts a second, the result is 4960 / 1e9 = 4.96 microseconds.
        FElapsed = static_cast<long double>(CheckedSub(counts, FTscOverhead)) / FTscFrequency;
        break;
    default: FElapsed = static_cast<long double>(counts) / static_cast<long double>(FFrequency); break;
    }
    return FElapsed;
}

long double TStopWatch::CountsPerSecond() const
{
    switch (FMode) {
    case smTickCount: return 1000.0L;
    case smTimeStampCounter: return FTscFrequency;
    default: return static_cast<long double>(FFrequency);
    }
}

void TStopWatch::LinkToMonotonic()
{
    FLinkReading = Reading();
    FLinkNs = FClocks->MonotonicNanoseconds();
}

int64_t TStopWatch::MonotonicNsAt(int64_t reading) const
{
    // Converted before subtracting, so the difference cannot overflow an integer. At 1000 counts a
    // second, a reading 250 past the link lies 250,000,000 ns after it, and an earlier reading
    // gives a negative offset.
    const long double counts = static_cast<long double>(reading) - static_cast<long double>(FLinkReading);
    return FLinkNs + std::llround(counts * 1e9L / CountsPerSecond());
}

void TStopWatch::Calibrate()
{
    const TPriorityBoost boost(*FClocks);
    Fibonacci(35);
    const int64_t t0 = FClocks->ReadTimeStampCounter();
    FStart = ReferenceReading(*FClocks, FHiResAvailable);
    const int64_t w0 = FClocks->NowMilliseconds();
    // The wall clock only decides when to stop; the rate comes from the reference clock. The last
    // Fibonacci call may run past the calibration time, which does no harm because the real
    // interval is measured.
    do {
        Fibonacci(33);
    } while (MillisecondsBetween(FClocks->NowMilliseconds(), w0) <= int64_t{FCalibrationTime});
    FStop = ReferenceReading(*FClocks, FHiResAvailable);
    const long double divisor = FHiResAvailable ? static_cast<long double>(FFrequency) : 1000.0L;
    FElapsed = static_cast<long double>(CheckedSub(FStop, FStart)) / divisor;
    const int64_t t1 = FClocks->ReadTimeStampCounter();
    FTscFrequency = static_cast<long double>(CheckedSub(t1, t0)) / FElapsed;
    const int64_t a = FClocks->ReadTimeStampCounter();
    const int64_t b = FClocks->ReadTimeStampCounter();
    FTscOverhead = CheckedSub(b, a);
    FCalibrated = true;
}

int64_t ReadTimeStampCounter()
{
    return ReadCycleCounter();
}

// Opaque to the optimiser, even to itself: inlined into its own body GCC folds the small
// subtrees to constants, and a caller that drops the result could drop the call.
[[gnu::noipa]] int32_t Fibonacci(int32_t n)
{
    // Zero and negative n end here too, so the recursion always terminates.
    if (n < 3)
        return 1;
    const int32_t first = Fibonacci(n - 1);
    const int32_t second = Fibonacci(n - 2);
    int32_t sum;
    // Fibonacci(46) = 1836311903 still fits; Fibonacci(47) = 2971215073 does not.
    if (__builtin_add_overflow(first, second, &sum))
        throw EIntOverflow();
    return sum;
}

} // namespace vornex
