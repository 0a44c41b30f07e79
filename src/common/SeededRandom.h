#pragma once

#include <cstdint>

namespace vornex {

// SplitMix64: fast, every seed a full-period stream, and the same numbers on every machine, so
// that a seed replays a run's inputs anywhere.
class TSeededRandom {
public:
    explicit constexpr TSeededRandom(uint64_t seed) : FState(seed) {}
    // One stream for each slice of a run and each use within it.
    constexpr TSeededRandom(uint64_t seed, int64_t slice, uint64_t stream)
        : FState(Mix(Mix(seed ^ Mix(static_cast<uint64_t>(slice))) ^ stream))
    {
    }

    constexpr uint64_t Next()
    {
        FState += Golden;
        return Mix(FState);
    }
    // Uniform in [low, high), from the top 53 bits.
    constexpr double Uniform(double low, double high)
    {
        return low + (high - low) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
    }

private:
    static constexpr uint64_t Golden = 0x9E3779B97F4A7C15ULL;

    static constexpr uint64_t Mix(uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    uint64_t FState;
};

} // namespace vornex
