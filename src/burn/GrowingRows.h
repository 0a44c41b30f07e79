#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/Chunks.h"
#include "platform/ReservedMemory.h"

namespace vornex {

// Rows of a fixed size that one thread writes and any thread reads, in chunks that double in size
// (common/Chunks.h) and never move: memory grows with the rows kept, and a reader keeps reading
// the rows it was shown while the writer takes more. A chunk comes with its pages, so writing a
// row costs no page fault.
class TGrowingRows {
public:
    // At most `limit` rows of `rowBytes` bytes, the first chunk holding 2^firstShift of them.
    TGrowingRows(size_t rowBytes, unsigned firstShift, int64_t limit);

    int64_t Limit() const { return FLimit; }
    // For the writer: the rows that have memory.
    int64_t Room() const { return FRoom; }
    // For the writer: memory for the next chunk, false once the limit has it. Raises Exception
    // when the system refuses the memory.
    bool Grow();

    std::byte* Row(int64_t index) const
    {
        const TChunkSlot slot = ChunkSlotOf(static_cast<uint64_t>(index), FFirstShift);
        return FChunks[slot.Chunk] + slot.Offset * FRowBytes;
    }
    // Where each chunk begins, up to the chunk of the last row that has memory.
    const std::array<std::byte*, MaxChunks>& Chunks() const { return FChunks; }
    unsigned FirstShift() const { return FFirstShift; }

private:
    size_t FRowBytes;
    unsigned FFirstShift;
    int64_t FLimit;
    int64_t FRoom = 0;
    std::array<std::byte*, MaxChunks> FChunks{};
    std::vector<std::unique_ptr<TReservedMemory>> FMemory;
};

} // namespace vornex
