/*
 * Packs a time histogram into a compact string and unpacks it again. Both directions rest on a
 * pair of helpers, one writing a number as 5-bit groups and the other reading it back, and both
 * carry the previous bucket along so that distances, not absolute positions, are stored.
 */
#include "report/BucketText.h"

#include <array>
#include <cstdint>

namespace vornex {

namespace {

constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int GroupBits = 5;
constexpr int More = 1 << GroupBits;
// 12 groups, so the highest shift is 55 and a decoded number is non-negative as int64_t.
constexpr int MaxGroups = 60 / GroupBits;

constexpr uint8_t NoDigit = 0xFF;

constexpr std::array<uint8_t, 256> DigitValues()
{
    std::array<uint8_t, 256> values{};
    values.fill(NoDigit);
    for (size_t i = 0; i < Alphabet.size(); ++i)
        values[static_cast<unsigned char>(Alphabet[i])] = static_cast<uint8_t>(i);
    return values;
}

constexpr std::array<uint8_t, 256> Values = DigitValues();

// 40 becomes "oB": its low five bits, 8, plus 32 give index 40, 'o', and the remaining 1 gives
// 'B'. 0 becomes "A".
void AppendNumber(std::string& text, int64_t number)
{
    auto rest = static_cast<uint64_t>(number);
    for (; rest >= More; rest >>= GroupBits)
        text += Alphabet[(rest & (More - 1)) | More];
    text += Alphabet[rest];
}

bool NextNumber(std::string_view text, size_t& at, int64_t& number)
{
    uint64_t value = 0;
    for (int group = 0; group < MaxGroups && at < text.size(); ++group) {
        const uint8_t digit = Values[static_cast<unsigned char>(text[at++])];
        if (digit == NoDigit)
            return false;
        value |= static_cast<uint64_t>(digit & (More - 1)) << (group * GroupBits);
        if (!(digit & More)) {
            number = static_cast<int64_t>(value);
            return true;
        }
    }
    return false;
}

} // namespace

void AppendBucketText(std::string& text, const TTimeHistogram& histogram)
{
    int32_t previous = 0;
    for (const TBucketCount& bucket : histogram.NonEmpty()) {
        AppendNumber(text, bucket.Bucket - previous);
        AppendNumber(text, bucket.Count);
        previous = bucket.Bucket;
    }
}

bool BucketsOfText(std::string_view text, std::vector<TBucketCount>& buckets)
{
    buckets.clear();
    int64_t bucket = 0;
    for (size_t at = 0; at < text.size();) {
        int64_t distance = 0;
        int64_t count = 0;
        // `bucket` moves on last, after the other tests. On failure `buckets` keeps the pairs
        // accepted so far.
        if (!NextNumber(text, at, distance) || !NextNumber(text, at, count) || (distance == 0 && !buckets.empty())
            || count == 0 || (bucket += distance) > TTimeHistogram::LastBucket)
            return false;
        buckets.push_back({static_cast<int32_t>(bucket), count});
    }
    return true;
}

} // namespace vornex
