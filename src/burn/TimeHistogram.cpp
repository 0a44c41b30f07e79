/*
 * Counts times in logarithmic buckets kept in pages that are allocated on first use. FPages is a
 * table of consecutive page numbers starting at FFirstPage, and PageOf is the one place that
 * extends it or fills a slot. Writers go through PageOf, while readers treat a null slot or a page
 * outside the table as zero counts. A bucket number splits into its page (the bits above PageBits)
 * and its index in that page (the low bits).
 */
#include "burn/TimeHistogram.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace vornex {

// Undoes the shift in BucketOf. Bucket 1 gives FirstBits, the double 2^-30, and bucket 513, 512
// steps on, gives 2^-29.
double TTimeHistogram::LowerBound(int32_t bucket)
{
    return std::bit_cast<double>((FirstBits + bucket - 1) << MantissaDropped);
}

double TTimeHistogram::ValueOf(int32_t bucket)
{
    if (bucket <= 0)
        return 0.0;
    if (bucket >= LastBucket)
        return std::numeric_limits<double>::infinity();
    const double low = LowerBound(bucket);
    const double high = LowerBound(bucket + 1);
    // This harmonic mean is off by the same relative amount, (high - low) / (high + low), at both
    // ends of the bucket; the plain midpoint would be further off at the low end.
    return 2.0 * low * high / (low + high);
}

TTimeHistogram::TTimeHistogram(const TTimeHistogram& other) : FFirstPage(other.FFirstPage)
{
    // Fills the table with null pages, so that pages the other never took stay untaken here too.
    FPages.resize(other.FPages.size());
    for (size_t page = 0; page < FPages.size(); ++page)
        if (other.FPages[page])
            FPages[page] = std::make_unique<TPage>(*other.FPages[page]);
}

TTimeHistogram& TTimeHistogram::operator=(const TTimeHistogram& other)
{
    // The copy is complete before it is moved in, so a failed allocation leaves this histogram as
    // it was.
    if (this != &other)
        *this = TTimeHistogram(other);
    return *this;
}

void TTimeHistogram::Add(int32_t bucket, int64_t count)
{
    if (bucket < 0 || bucket > LastBucket || count < 0)
        throw std::invalid_argument("TTimeHistogram: " + std::to_string(count) + " times in bucket "
                                    + std::to_string(bucket) + ", which holds 0 or more in buckets 0 to "
                                    + std::to_string(LastBucket));
    // A count of 0 must not take a page.
    if (count > 0)
        PageOf(bucket)[bucket & (PageBuckets - 1)] += count;
}

// An entry that is refused throws after those before it were added; TTimeSummary::Merge checks the
// whole span first for that reason.
void TTimeHistogram::Add(std::span<const TBucketCount> counts)
{
    for (const TBucketCount& count : counts)
        Add(count.Bucket, count.Count);
}

void TTimeHistogram::Merge(const TTimeHistogram& other)
{
    for (size_t page = 0; page < other.FPages.size(); ++page) {
        if (!other.FPages[page])
            continue;
        const auto first = static_cast<int32_t>((other.FFirstPage + static_cast<int32_t>(page)) << PageBits);
        TPage& own = PageOf(first);
        for (int32_t bucket = 0; bucket < PageBuckets; ++bucket)
            own[bucket] += (*other.FPages[page])[bucket];
    }
}

void TTimeHistogram::Clear()
{
    for (const std::unique_ptr<TPage>& page : FPages)
        if (page)
            page->fill(0);
}

int64_t TTimeHistogram::CountOf(int32_t bucket) const
{
    // A page before FFirstPage gives a negative difference, which the unsigned cast turns into a
    // huge index, so one comparison covers both ends. Page 1 with FFirstPage 5 becomes 4294967292.
    const auto page = static_cast<size_t>(static_cast<uint32_t>((bucket >> PageBits) - FFirstPage));
    if (bucket < 0 || page >= FPages.size() || !FPages[page])
        return 0;
    return (*FPages[page])[bucket & (PageBuckets - 1)];
}

std::vector<TBucketCount> TTimeHistogram::NonEmpty() const
{
    std::vector<TBucketCount> counts;
    for (size_t page = 0; page < FPages.size(); ++page) {
        if (!FPages[page])
            continue;
        const auto first = static_cast<int32_t>((FFirstPage + static_cast<int32_t>(page)) << PageBits);
        for (int32_t bucket = 0; bucket < PageBuckets; ++bucket)
            if ((*FPages[page])[bucket] != 0)
                counts.push_back({first + bucket, (*FPages[page])[bucket]});
    }
    return counts;
}

size_t TTimeHistogram::HeapBytes() const
{
    const auto taken = std::count_if(FPages.begin(), FPages.end(), [](const auto& page) { return page != nullptr; });
    return FPages.capacity() * sizeof(FPages[0]) + static_cast<size_t>(taken) * PageBytes;
}

void TTimeHistogram::AddToNewPage(int32_t bucket)
{
    ++PageOf(bucket)[bucket & (PageBuckets - 1)];
}

// The table grows to reach the page, at its exact size so that it holds no more than it shows.
TTimeHistogram::TPage& TTimeHistogram::PageOf(int32_t bucket)
{
    const int32_t wanted = bucket >> PageBits;
    // An empty table has no first page yet; starting at the wanted one makes it grow to a single
    // slot below.
    if (FPages.empty())
        FFirstPage = wanted;
    const int32_t first = std::min(FFirstPage, wanted);
    const int32_t last = std::max(FFirstPage + static_cast<int32_t>(FPages.size()) - 1, wanted);
    if (first != FFirstPage || last - first + 1 != static_cast<int32_t>(FPages.size())) {
        // With pages 10 to 12 held and page 8 wanted, the new table has 5 slots and the old pages
        // move up by 2.
        std::vector<std::unique_ptr<TPage>> pages(static_cast<size_t>(last - first + 1));
        // Only the pointers move, so the counts stay where they are. The offset needs the old
        // FFirstPage, which is why that is updated last.
        std::move(FPages.begin(), FPages.end(), pages.begin() + (FFirstPage - first));
        FPages = std::move(pages);
        FFirstPage = first;
    }
    std::unique_ptr<TPage>& page = FPages[static_cast<size_t>(wanted - FFirstPage)];
    // If this allocation fails the slot stays null, which readers take as no times.
    if (!page)
        page = std::make_unique<TPage>();
    return *page;
}

} // namespace vornex
