#pragma once

namespace vornex {

// Puts the calling thread's floating-point unit into its default state: 64-bit significand
// (x87), rounding to nearest with ties to even, every exception masked, no flush to zero.
void SetDefaultFpuState();

} // namespace vornex
