#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "burn/Workload.h"
#include "common/Digest.h"

namespace vornex {

// What a seeded kernel computed in one slice on one code path: its output as 64-bit words.
struct TWordsAnswer {
    std::string Variant;
    int64_t Slice = 0;
    std::vector<uint64_t> Words;
    uint64_t Digest = 0;

    bool operator==(const TWordsAnswer& other) const
    {
        return Variant == other.Variant && Slice == other.Slice && Digest == other.Digest && Words == other.Words;
    }
};

// A seeded kernel whose output is an array of 64-bit words. A result is checked by the digest
// of the whole output; a mismatch is then located to the word and the bit.
class TWordsRun : public TWorkloadRun {
public:
    using TValue = TWordsAnswer;

    void SetInput(const TSliceInput& input) override
    {
        FSlice = input.Slice;
        Fill(input);
    }

    size_t Parts() const override { return Output().size(); }
    std::string PartName(size_t part) const override { return "element " + std::to_string(part); }
    void Corrupt(size_t part) override { FlipBit(part, DefaultFaultBit); }
    void FlipBit(size_t part, int bit) override { Output()[part] ^= uint64_t{1} << (bit & 63); }
    std::optional<uint64_t> OutputDigest() const override { return DigestOf(Output()); }

    TValue Answer() const
    {
        const std::span<const uint64_t> words = Output();
        return {std::string(Variant()), FSlice, {words.begin(), words.end()}, DigestOf(words)};
    }
    bool Matches(const TValue& expected) const { return DigestOf(Output()) == expected.Digest; }
    virtual TMismatch Describe(const TValue& expected) const;
    static TDigests Digests(const TValue& value);

protected:
    // The slice's input, made from its seed outside the timed interval.
    virtual void Fill(const TSliceInput& input) = 0;
    virtual std::span<uint64_t> Output() = 0;
    std::span<const uint64_t> Output() const { return const_cast<TWordsRun*>(this)->Output(); }

private:
    // A bit in the middle of a double's mantissa: a change no rounding explains.
    static constexpr int DefaultFaultBit = 26;

    int64_t FSlice = 0;
};

} // namespace vornex
