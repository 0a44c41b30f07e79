/*
 * Builds the TCpuFeature mask from CPUID bits, and counts the AVX features only where the
 * operating system also saves their registers. Nothing is cached, so each call asks the CPU again.
 * On other architectures the mask is empty.
 */
#include "platform/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vornex {

#if defined(__x86_64__) || defined(__i386__)

namespace {

struct TCpuid {
    unsigned Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};

TCpuid Cpuid(unsigned leaf, unsigned subleaf = 0)
{
    TCpuid r;
    // A leaf above the CPU's highest gives all zeros, so its features read as absent.
    if (__get_cpuid_count(leaf, subleaf, &r.Eax, &r.Ebx, &r.Ecx, &r.Edx) == 0)
        return {};
    return r;
}

// Which register states the operating system saves on a context switch (XCR0).
uint64_t SavedStates()
{
    unsigned low = 0;
    unsigned high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t{high} << 32) | low;
}

bool Bit(unsigned word, int bit)
{
    return ((word >> bit) & 1U) != 0;
}

} // namespace

uint64_t FeaturesOfThisCpu()
{
    const TCpuid basic = Cpuid(1);
    const TCpuid extended = Cpuid(7);
    uint64_t features = 0;
    if (Bit(basic.Edx, 26))
        features |= cfSse2;
    if (Bit(basic.Ecx, 20))
        features |= cfCrc32;
    if (Bit(basic.Ecx, 25))
        features |= cfAes;
    if (Bit(extended.Ebx, 29))
        features |= cfSha;
    const bool osSaves = Bit(basic.Ecx, 27);
    // XGETBV is an invalid instruction until the system has enabled XSAVE, so the OSXSAVE bit is
    // tested first.
    const uint64_t states = osSaves ? SavedStates() : 0;
    constexpr uint64_t YmmStates = 0x6;
    // Every bit of a mask must be set: states of 0x7 contain 0x6 but not 0xE6, which allows AVX2
    // and refuses AVX-512.
    constexpr uint64_t ZmmStates = 0xE6;
    const bool avx = Bit(basic.Ecx, 28) && (states & YmmStates) == YmmStates;
    if (avx && Bit(extended.Ebx, 5) && Bit(basic.Ecx, 12))
        features |= cfAvx2Fma;
    if (avx && Bit(extended.Ecx, 9))
        features |= cfVaes;
    if (avx && Bit(extended.Ebx, 16) && (states & ZmmStates) == ZmmStates)
        features |= cfAvx512F;
    return features;
}

#else

uint64_t FeaturesOfThisCpu()
{
    return 0;
}

#endif

} // namespace vornex
