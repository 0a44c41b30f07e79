#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vornex {

// How many times fell in one bucket of a histogram.
struct TBucketCount {
    int32_t Bucket = 0;
    int64_t Count = 0;

    bool operator==(const TBucketCount&) const = default;
};

// Iteration times in seconds, counted in buckets of a fixed layout: every power of two from
// 2^-30 s (0.93 ns) to 2^16 s (18.2 h) splits into 512 equal buckets, numbered up from 1 in order
// of time; bucket 0 counts every time below that range (a nanosecond clock's only one is 0) and
// the last every time above it. A bucket's number is the top bits of its times' doubles, so two
// histograms, or a histogram and a log's lines, always add up bucket by bucket, exactly.
//
// Bound: a bucket [a, b) inside the range is at most a/512 wide, so its value 2ab / (a + b) is
// within (b - a) / (b + a) <= 1/1025 (0.0976 %) of every time it holds.
//
// Memory: counts are held in pages of 64 buckets (512 bytes), a page taken the first time one of
// its buckets is; times within a factor of two take at most 9 pages. The worst case, every page
// of the layout taken, is MaxHeapBytes: 188,928 bytes of pages and 2,952 of their table. Adding a
// time allocates only on a new page and never takes a lock: one thread writes a histogram.
class TTimeHistogram {
public:
    static constexpr int SubBucketBits = 9;
    static constexpr int LowestExponent = -30;
    static constexpr int HighestExponent = 16;
    static constexpr int32_t InRangeBuckets = (HighestExponent - LowestExponent) << SubBucketBits;
    static constexpr int32_t LastBucket = InRangeBuckets + 1;
    static constexpr double RelativeError = 1.0 / 1025.0;
    static constexpr int PageBits = 6;
    static constexpr int32_t PageBuckets = 1 << PageBits;
    static constexpr int32_t Pages = (LastBucket >> PageBits) + 1;
    static constexpr size_t PageBytes = PageBuckets * sizeof(int64_t);
    static constexpr size_t MaxHeapBytes = Pages * (PageBytes + sizeof(void*));
    static_assert(MaxHeapBytes == 191'880);

    static int32_t BucketOf(double seconds)
    {
        const int64_t shifted = (std::bit_cast<int64_t>(seconds) >> MantissaDropped) - FirstBits + 1;
        return static_cast<int32_t>(std::clamp<int64_t>(shifted, 0, LastBucket));
    }
    // The time that stands for the bucket's: within RelativeError of each of them inside the
    // range; 0 for bucket 0 and infinity for the last, which a summary replaces by its extremes.
    static double ValueOf(int32_t bucket);
    // The smallest time of a bucket inside the range.
    static double LowerBound(int32_t bucket);

    TTimeHistogram() = default;
    TTimeHistogram(const TTimeHistogram& other);
    TTimeHistogram& operator=(const TTimeHistogram& other);
    TTimeHistogram(TTimeHistogram&&) noexcept = default;
    TTimeHistogram& operator=(TTimeHistogram&&) noexcept = default;

    void Add(double seconds)
    {
        const int32_t bucket = BucketOf(seconds);
        const auto page = static_cast<size_t>(static_cast<uint32_t>((bucket >> PageBits) - FFirstPage));
        if (page < FPages.size() && FPages[page]) [[likely]]
            ++(*FPages[page])[bucket & (PageBuckets - 1)];
        else
            AddToNewPage(bucket);
    }
    // `count` more times in `bucket`, as a log's line gives them: std::invalid_argument for a
    // bucket outside the layout or a negative count.
    void Add(int32_t bucket, int64_t count);
    void Add(std::span<const TBucketCount> counts);
    void Merge(const TTimeHistogram& other);
    // Every count back to 0; the pages stay for the times to come.
    void Clear();

    int64_t CountOf(int32_t bucket) const;
    // The buckets holding times, in order: all a log's line needs to rebuild the histogram.
    std::vector<TBucketCount> NonEmpty() const;
    // The pages and their table.
    size_t HeapBytes() const;

private:
    using TPage = std::array<int64_t, PageBuckets>;

    static constexpr int MantissaDropped = 52 - SubBucketBits;
    // The top bits of 2^LowestExponent: its exponent, biased, and a mantissa of 0.
    static constexpr int64_t FirstBits = int64_t{1023 + LowestExponent} << SubBucketBits;

    [[gnu::noinline]] void AddToNewPage(int32_t bucket);
    TPage& PageOf(int32_t bucket);

    // Pages FFirstPage and up; a null page has had no time yet.
    std::vector<std::unique_ptr<TPage>> FPages;
    int32_t FFirstPage = 0;
};

} // namespace vornex
