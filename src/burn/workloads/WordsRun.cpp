#include "burn/workloads/WordsRun.h"

#include <algorithm>

namespace vornex {

namespace {

std::string HexWord(uint64_t word)
{
    return "0x" + HexDigest(word);
}

} // namespace

// "element 17 (avx2, slice 3, xor 0x...)": the part first, as every workload names it.
TMismatch TWordsRun::Describe(const TValue& expected) const
{
    const std::span<const uint64_t> actual = Output();
    const auto [wrong, right]
        = std::mismatch(actual.begin(), actual.end(), expected.Words.begin(), expected.Words.end());
    const std::string context
        = expected.Variant + (expected.Variant.empty() ? "" : ", ") + "slice " + std::to_string(expected.Slice);
    if (wrong == actual.end() || right == expected.Words.end())
        return {HexDigest(expected.Digest), HexDigest(DigestOf(actual)), "the output's length (" + context + ")"};
    const auto element = static_cast<size_t>(wrong - actual.begin());
    return {HexWord(*right), HexWord(*wrong),
            PartName(element) + " (" + context + ", xor " + HexWord(*right ^ *wrong) + ")"};
}

TDigests TWordsRun::Digests(const TValue& value)
{
    return {{"variant", value.Variant}, {"slice", std::to_string(value.Slice)}, {"output", HexDigest(value.Digest)}};
}

} // namespace vornex
