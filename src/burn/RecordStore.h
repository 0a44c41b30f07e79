#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <span>

#include "platform/ReservedMemory.h"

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

// The iterations of one worker, appended by that worker alone and read by any thread while
// it runs: a record is complete before the count that publishes it. Sized before the run,
// so appending never allocates. A store for a known number of iterations takes its memory
// at once, so that appending costs no page fault; one sized for the longest run takes it
// only as records arrive.
class TRecordStore {
public:
    TRecordStore(int64_t capacity, bool exact)
        : FMemory(static_cast<size_t>(capacity) * sizeof(TIterationRecord), exact),
          FRecords(static_cast<TIterationRecord*>(FMemory.Data())),
          FCapacity(capacity)
    {
    }

    int64_t Capacity() const { return FCapacity; }
    // For the worker: the count it wrote itself.
    bool Full() const { return FPublished.load(std::memory_order_relaxed) == FCapacity; }
    void Append(const TIterationRecord& record)
    {
        const int64_t count = FPublished.load(std::memory_order_relaxed);
        FRecords[count] = record;
        FPublished.store(count + 1, std::memory_order_release);
    }

    // For readers: every record below this count is complete.
    int64_t Published() const { return FPublished.load(std::memory_order_acquire); }
    const TIterationRecord& operator[](int64_t index) const { return FRecords[index]; }
    std::span<const TIterationRecord> View() const { return {FRecords, static_cast<size_t>(Published())}; }

private:
    TReservedMemory FMemory;
    TIterationRecord* FRecords;
    int64_t FCapacity;
    std::atomic<int64_t> FPublished{0};
};

} // namespace vornex
