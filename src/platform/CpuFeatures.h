#pragma once

#include <cstdint>

namespace vornex {

// Instruction-set features, as bits of a mask.
enum TCpuFeature : uint64_t {
    cfSse2 = 1 << 0,
    // AVX2 with fused multiply-add, and the operating system saving the YMM registers.
    cfAvx2Fma = 1 << 1,
    // AVX-512 Foundation, and the operating system saving the ZMM and mask registers.
    cfAvx512F = 1 << 2,
    cfAes = 1 << 3,
    cfVaes = 1 << 4,
    cfSha = 1 << 5,
    // SSE4.2, which holds the CRC32C instruction.
    cfCrc32 = 1 << 6,
};

// The features of the CPU the calling thread runs on, read from that CPU itself: on a hybrid
// processor cores differ, so a thread pinned to a CPU asks there.
uint64_t FeaturesOfThisCpu();

} // namespace vornex
