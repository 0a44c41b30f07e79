#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "burn/TimeHistogram.h"

namespace vornex {

// A histogram's non-empty buckets as a log's line holds them: pairs of the bucket's distance from
// the one before (from bucket 0 for the first) and its count, each number in groups of 5 bits,
// lowest first, a character of A-Z a-z 0-9 - _ a group with 32 added while more groups follow. A
// second's spread of times takes some 2.5 characters a bucket.
void AppendBucketText(std::string& text, const TTimeHistogram& histogram);

// The buckets back, into `buckets`; false for text that no histogram gives: a character outside
// the alphabet, a number cut short or beyond 60 bits, pairs cut short, a distance of 0 after the
// first, a count of 0, or a bucket beyond the layout.
bool BucketsOfText(std::string_view text, std::vector<TBucketCount>& buckets);

} // namespace vornex
