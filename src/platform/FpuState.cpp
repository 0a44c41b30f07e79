/*
 * Resets the calling thread through fesetenv, then on x86-64 sets the separate x87 and SSE control
 * registers.
 */
#include "platform/FpuState.h"

#include <cfenv>

#if defined(__x86_64__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

namespace vornex {

void SetDefaultFpuState()
{
    std::fesetenv(FE_DFL_ENV);
#if defined(__x86_64__)
    const fpu_control_t x87Default = 0x037F;
    _FPU_SETCW(x87Default);
    _mm_setcsr(0x1F80);
#endif
}

} // namespace vornex
