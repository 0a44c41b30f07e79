/*
 * Reads the tick source the target architecture offers, chosen at compile time; the unit of a tick
 * therefore differs between builds.
 */
#include "platform/TimeStampCounter.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#elif !defined(__aarch64__)
#include <chrono>
#endif

namespace vornex {

int64_t ReadCycleCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<int64_t>(__rdtsc());
#elif defined(__aarch64__)
    uint64_t count;
    // volatile keeps the compiler from merging two reads into one.
    __asm__ __volatile__("mrs %0, cntvct_el0" : "=r"(count));
    return static_cast<int64_t>(count);
#else
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
#endif
}

} // namespace vornex
