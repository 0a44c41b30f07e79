#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vornex {

struct TWorkload;

// The seed of every answer fixed at build: a 53-bit pattern that neither a person nor the
// run's random seed picks by chance, so a run's own slices never replay a known one.
inline constexpr uint64_t KnownAnswerSeed = 0x17dbd08d3cd50dULL;

// What a seeded kernel computes on the input {KnownAnswerSeed, Slice}, on the code path
// Variant (empty for a kernel with one, as TWorkloadRun::Variant gives it), at size N and over a
// buffer of BufferBytes (0 for a kernel without one): the digest of its output words. The tables
// are made by tools/known-answers, on two CPUs of different cores that agreed on every entry.
struct TKnownAnswer {
    std::string_view Variant;
    int32_t N;
    uint64_t BufferBytes;
    int64_t Slice;
    uint64_t Digest;
};

// The workload's known answers for that code path, n and buffer, in ascending slices; none where
// its table holds none (libm and zlib, whose outputs follow the system's library versions, and
// the workloads without seeds have no table).
std::vector<TKnownAnswer> KnownAnswersFor(const TWorkload& workload, std::string_view variant, int32_t n,
                                          uint64_t bufferBytes);

} // namespace vornex
