#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "burn/GrowingRows.h"
#include "common/Chunks.h"

namespace vornex {

// One iteration as its worker recorded it. Records are most of what a long run holds, so the
// wrong-result flag shares the start time's word: a start to 2 ns is ample beside sensor samples
// taken 100 ms apart.
class TIterationRecord {
public:
    TIterationRecord() = default;
    TIterationRecord(int64_t startNs, double wallSeconds, double cpuSeconds, bool wrong)
        : WallSeconds(wallSeconds), CpuSeconds(cpuSeconds), FStartAndWrong((startNs & ~int64_t{1}) | int64_t{wrong})
    {
    }

    double WallSeconds = 0.0;
    // The worker thread's CPU time over the iteration.
    double CpuSeconds = 0.0;

    // The monotonic clock (nanoseconds) where the timed interval began.
    int64_t StartNs() const { return FStartAndWrong & ~int64_t{1}; }
    int64_t EndNs() const { return StartNs() + std::llround(WallSeconds * 1e9); }
    // The result did not match the expected answer.
    bool Wrong() const { return (FStartAndWrong & 1) != 0; }

private:
    int64_t FStartAndWrong = 0;
};
static_assert(sizeof(TIterationRecord) == 24);

// Records read in place: the first records of a worker's store, or records kept in one array
// (a log read back). A view stays valid as long as what it shows, and records published after
// it was taken are not in it.
class TRecords {
public:
    class TIterator {
    public:
        const TIterationRecord& operator*() const { return (*FRecords)[FIndex]; }
        TIterator& operator++()
        {
            ++FIndex;
            return *this;
        }
        bool operator==(const TIterator&) const = default;

    private:
        friend class TRecords;
        TIterator(const TRecords* records, size_t index) : FRecords(records), FIndex(index) {}

        const TRecords* FRecords;
        size_t FIndex;
    };

    TRecords() = default;
    TRecords(std::span<const TIterationRecord> records) : FCount(records.size()) { FChunks[0] = records.data(); }
    TRecords(const std::vector<TIterationRecord>& records) : TRecords(std::span(records)) {}

    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    const TIterationRecord& operator[](size_t index) const
    {
        const TChunkSlot slot = ChunkSlotOf(index, FFirstShift);
        return FChunks[slot.Chunk][slot.Offset];
    }
    const TIterationRecord& back() const { return (*this)[FCount - 1]; }
    TIterator begin() const { return {this, 0}; }
    TIterator end() const { return {this, FCount}; }

    // Where each chunk of records begins, for a reader that reads one field of them in place.
    const std::array<const TIterationRecord*, MaxChunks>& Chunks() const { return FChunks; }
    unsigned FirstShift() const { return FFirstShift; }

private:
    friend class TRecordStore;

    std::array<const TIterationRecord*, MaxChunks> FChunks{};
    unsigned FFirstShift = OneChunk;
    size_t FCount = 0;
};

// The iterations of one worker, appended by that worker alone and read by any thread while it
// runs: a record is complete before the count that publishes it. Its memory grows with the
// records, a chunk at a time, taken by the worker between iterations; appending never allocates.
class TRecordStore {
public:
    // At most `limit` records. The first chunk is taken at once: Exception when the system
    // refuses it.
    explicit TRecordStore(int64_t limit) : FRows(sizeof(TIterationRecord), FirstShift, limit) { FRows.Grow(); }

    int64_t Limit() const { return FRows.Limit(); }
    // For the worker: whether the next record has memory.
    bool HasRoom() const { return FPublished.load(std::memory_order_relaxed) < FRows.Room(); }
    // For the worker, between iterations: memory for more records; false when the store holds
    // its limit. Raises Exception when the system refuses the memory.
    bool Grow() { return FRows.Grow(); }
    // Only when HasRoom.
    void Append(const TIterationRecord& record)
    {
        const int64_t count = FPublished.load(std::memory_order_relaxed);
        *Slot(count) = record;
        FPublished.store(count + 1, std::memory_order_release);
    }

    // For readers: every record below this count is complete.
    int64_t Published() const { return FPublished.load(std::memory_order_acquire); }
    const TIterationRecord& operator[](int64_t index) const { return *Slot(index); }
    TRecords View() const { return View(Published()); }
    // The first `count` records, every one of them published.
    TRecords View(int64_t count) const
    {
        TRecords view;
        view.FFirstShift = FirstShift;
        view.FCount = static_cast<size_t>(count);
        if (count > 0)
            for (size_t chunk = 0; chunk <= ChunkSlotOf(static_cast<uint64_t>(count - 1), FirstShift).Chunk; ++chunk)
                view.FChunks[chunk] = reinterpret_cast<const TIterationRecord*>(FRows.Chunks()[chunk]);
        return view;
    }

private:
    // 24 KiB for the first 1,024 records.
    static constexpr unsigned FirstShift = 10;

    TIterationRecord* Slot(int64_t index) const { return reinterpret_cast<TIterationRecord*>(FRows.Row(index)); }

    TGrowingRows FRows;
    std::atomic<int64_t> FPublished{0};
};

} // namespace vornex
