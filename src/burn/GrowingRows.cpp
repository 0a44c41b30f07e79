/*
 * Adds row memory one chunk at a time until the row limit is reached or the chunk table is full.
 */
#include "burn/GrowingRows.h"

#include <algorithm>

namespace vornex {

TGrowingRows::TGrowingRows(size_t rowBytes, unsigned firstShift, int64_t limit)
    : FRowBytes(rowBytes), FFirstShift(firstShift), FLimit(std::max<int64_t>(limit, 0))
{
}

bool TGrowingRows::Grow()
{
    const size_t chunk = FMemory.size();
    if (chunk == MaxChunks || FRoom == FLimit)
        return false;
    // The last chunk is cut to the limit: with 8 rows of 10 in place, it holds at most 2.
    const auto rows = static_cast<int64_t>(
        std::min<uint64_t>(ChunkLength(chunk, FFirstShift), static_cast<uint64_t>(FLimit - FRoom)));
    FMemory.push_back(std::make_unique<TReservedMemory>(static_cast<size_t>(rows) * FRowBytes));
    FChunks[chunk] = static_cast<std::byte*>(FMemory.back()->Data());
    FRoom += rows;
    return true;
}

} // namespace vornex
