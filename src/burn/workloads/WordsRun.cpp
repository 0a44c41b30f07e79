/*
 * Turns a failed comparison into a report that names the first differing word, or the length when
 * one output is the start of the other, and lists an answer's digests by name.
 */
#include "burn/workloads/WordsRun.h"

#include <algorithm>

namespace vornex {

namespace {

std::string HexWord(uint64_t word)
{
    return "0x" + HexDigest(word);
}

} // namespace

TMismatch TWordsRun::Describe(const TValue& expected) const
{
    const std::span<const uint64_t> actual = Output();
    const auto [wrong, right]
        = std::mismatch(actual.begin(), actual.end(), expected.Words.begin(), expected.Words.end());
    // The words agree as far as both outputs go, so only whole digests can be shown.
    if (wrong == actual.end() || right == expected.Words.end())
        return {HexDigest(expected.Digest), HexDigest(DigestOf(actual)), "the output's length", expected.Variant,
                expected.Slice};
    return {HexWord(*right),  HexWord(*wrong), PartName(static_cast<size_t>(wrong - actual.begin())),
            expected.Variant, expected.Slice,  HexWord(*right ^ *wrong)};
}

TDigests TWordsRun::Digests(const TValue& value)
{
    return {{"variant", value.Variant}, {"slice", std::to_string(value.Slice)}, {"output", HexDigest(value.Digest)}};
}

} // namespace vornex
