#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vornex {

// Elements kept in chunks that double in size, the first holding 2^firstShift of them: chunk c
// holds the indexes from (2^c - 1) 2^firstShift on. Memory grows with what is kept, an element
// never moves, and finding one costs a few instructions. With a first shift of 63 the first
// chunk holds every index: one contiguous array read the same way.
inline constexpr size_t MaxChunks = 32;
inline constexpr unsigned OneChunk = 63;

struct TChunkSlot {
    size_t Chunk;
    uint64_t Offset;
};

constexpr uint64_t ChunkStart(size_t chunk, unsigned firstShift)
{
    return ((uint64_t{1} << chunk) - 1) << firstShift;
}

constexpr uint64_t ChunkLength(size_t chunk, unsigned firstShift)
{
    return uint64_t{1} << (chunk + firstShift);
}

constexpr TChunkSlot ChunkSlotOf(uint64_t index, unsigned firstShift)
{
    const auto chunk = static_cast<size_t>(std::bit_width((index >> firstShift) + 1) - 1);
    return {chunk, index - ChunkStart(chunk, firstShift)};
}

} // namespace vornex
