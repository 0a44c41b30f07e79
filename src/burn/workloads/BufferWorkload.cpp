#include "burn/Workloads.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "burn/BufferSize.h"
#include "burn/workloads/KnownAnswerTable.h"
#include "burn/workloads/WordsRun.h"
#include "common/Digest.h"
#include "common/SeededRandom.h"
#include "platform/Memory.h"

namespace vornex {

namespace {

// A checksum for every 4 KiB of the buffer's second half: a wrong one points to a page.
constexpr size_t BlockWords = 512;
constexpr uint64_t BlockBytes = BlockWords * sizeof(uint64_t);
// Two halves of one block each.
constexpr uint64_t SmallestBytes = SmallestBufferBytes;
static_assert(SmallestBytes == 2 * BlockBytes);

// Cheap enough to write a large buffer every slice, and no two neighbouring words alike.
inline uint64_t Pattern(uint64_t key, size_t word)
{
    const uint64_t x = (key + word) * 0x9E3779B97F4A7C15ULL;
    return x ^ (x >> 29);
}

// The buffer's bytes round down to whole blocks in each half.
size_t HalfWordsOf(uint64_t bufferBytes)
{
    return std::max(bufferBytes, SmallestBytes) / SmallestBytes * BlockWords;
}

std::string OffsetName(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "offset 0x%llx", static_cast<unsigned long long>(bytes));
    return text;
}

std::string HexWord(uint64_t word)
{
    return "0x" + HexDigest(word);
}

// The buffer's first half holds the slice's pattern, its second the copy: each pass copies the
// first half onto the second, then inverts the copy in place and sums it block by block, so that
// every word is read and written in both polarities. The sums of the passes accumulate
// (rotated, so that no two faults of one block cancel), and a fault in any pass stays in them.
class TBufferRun final : public TWordsRun {
public:
    explicit TBufferRun(const TRunContext& context)
        : FHalfWords(HalfWordsOf(context.BufferBytes)), FBuffer(2 * FHalfWords), FSums(FHalfWords / BlockWords)
    {
        Fill({});
    }

    void Prepare(int32_t) override { std::ranges::fill(FSums, 0); }

    void Iterate(int32_t n) override
    {
        for (int32_t pass = 0; pass < n; ++pass) {
            std::memcpy(Copy().data(), Source().data(), FHalfWords * sizeof(uint64_t));
            InvertAndSum();
        }
    }

    std::string PartName(size_t part) const override { return OffsetName(CopyOffset(part * BlockWords)); }

    // A word of the copy changes after the pass that summed it, as a weak cell would, and the
    // sum takes the change: the check then finds the word itself.
    void FlipBit(size_t part, int bit) override
    {
        const std::span<uint64_t> block = Copy().subspan(part * BlockWords, BlockWords);
        const uint64_t before = SumOf(block);
        block.front() ^= uint64_t{1} << (bit & 63);
        FSums[part] ^= before ^ SumOf(block);
    }

    // The first wrong sum's block, searched for the word that differs from the slice's pattern.
    TMismatch Describe(const TValue& expected) const override
    {
        const auto [wrong, right] = std::ranges::mismatch(FSums, expected.Words);
        if (wrong == FSums.end() || right == expected.Words.end())
            return TWordsRun::Describe(expected);
        const auto block = static_cast<size_t>(wrong - FSums.begin());
        for (size_t word = block * BlockWords; word < (block + 1) * BlockWords; ++word) {
            if (const uint64_t pattern = Pattern(FKey, word); FBuffer[word] != pattern)
                return WrongWord(expected, word * sizeof(uint64_t), pattern, FBuffer[word]);
            if (const uint64_t inverse = ~Pattern(FKey, word); Copy()[word] != inverse)
                return WrongWord(expected, CopyOffset(word), inverse, Copy()[word]);
        }
        // Every word is right now: a pass before the last went wrong, or the sum itself.
        return {HexWord(*right),  HexWord(*wrong), "block " + std::to_string(block),
                expected.Variant, expected.Slice,  HexWord(*right ^ *wrong)};
    }

protected:
    void Fill(const TSliceInput& input) override
    {
        FKey = TSeededRandom(input.Seed, input.Slice, 0).Next();
        const std::span<uint64_t> source = Source();
        for (size_t word = 0; word < source.size(); ++word)
            source[word] = Pattern(FKey, word);
    }
    std::span<uint64_t> Output() override { return FSums; }

private:
    static uint64_t SumOf(std::span<const uint64_t> block)
    {
        uint64_t sum = 0;
        for (const uint64_t word : block)
            sum += word;
        return sum;
    }

    std::span<uint64_t> Source() { return std::span(FBuffer).first(FHalfWords); }
    std::span<uint64_t> Copy() { return std::span(FBuffer).subspan(FHalfWords); }
    std::span<const uint64_t> Copy() const { return std::span(FBuffer).subspan(FHalfWords); }
    uint64_t CopyOffset(size_t word) const { return (FHalfWords + word) * sizeof(uint64_t); }

    void InvertAndSum()
    {
        uint64_t* words = Copy().data();
        for (uint64_t& sum : FSums) {
            uint64_t blockSum = 0;
            for (size_t i = 0; i < BlockWords; ++i) {
                words[i] = ~words[i];
                blockSum += words[i];
            }
            sum = std::rotl(sum, 1) ^ blockSum;
            words += BlockWords;
        }
    }

    TMismatch WrongWord(const TValue& expected, uint64_t offset, uint64_t right, uint64_t wrong) const
    {
        return {HexWord(right),   HexWord(wrong), OffsetName(offset),
                expected.Variant, expected.Slice, HexWord(right ^ wrong)};
    }

    size_t FHalfWords;
    std::vector<uint64_t> FBuffer;
    std::vector<uint64_t> FSums;
    uint64_t FKey = 0;
};

// Each pass reads and writes every byte of the buffer once: the copy reads one half and
// writes the other, the inversion reads and writes the other.
double Bytes(int32_t n, uint64_t bufferBytes)
{
    return 4.0 * static_cast<double>(HalfWordsOf(bufferBytes) * sizeof(uint64_t)) * n;
}

constexpr uint64_t Kibibyte = 1024;
constexpr uint64_t Mebibyte = 1024 * Kibibyte;

// The second-level cache's share: the largest cache a core has to itself on most processors.
uint64_t CacheBytes(int cpu, size_t /*cpus*/)
{
    return CacheShareBytes(cpu, 2).value_or(256 * Kibibyte);
}

// Far beyond any cache, yet a quarter of the free memory at most, shared with the reference
// passes' three runs; and small enough that a slice's new pattern takes a few milliseconds.
uint64_t MemoryBytes(int /*cpu*/, size_t cpus)
{
    constexpr uint64_t Largest = 256 * Mebibyte;
    const uint64_t share = AvailableMemoryBytes().value_or(4096 * Mebibyte) / 4 / (cpus + 3);
    return std::max(std::min(Largest, share) / SmallestBytes * SmallestBytes, SmallestBytes);
}

constexpr const char* CacheChoices[] = {"100", "1000", "10000"};
constexpr const char* MemoryChoices[] = {"1", "2", "4", "8"};

} // namespace

// Copy, invert and checksum passes over a buffer of each CPU's own: sized to a cache's share
// (cache) or far beyond the caches (memory).
constinit const TWorkload CacheWorkload{
    .Name = "cache",
    .MinN = 1,
    .MaxN = std::numeric_limits<int32_t>::max(),
    .DefaultN = 1000,
    .NMeaning = "passes over the buffer",
    .NChoices = CacheChoices,
    .FixedTitle = "Cache x 1000 passes (in seconds) versus Iterations",
    .TitlePattern = "Cache x %5.0n passes (in seconds) versus Iterations",
    .WorkUnit = "bytes",
    .Work = Bytes,
    .Rate = {"GB/s", 1e9},
    .AnswerSource = TAnswerSource::SeededReferencePasses,
    .DefaultBufferBytes = CacheBytes,
    .KnownAnswers = CacheKnownAnswers,
    .AnswerOf = AnswerOfRun<TBufferRun>,
    .StartRun = StartRunOf<TBufferRun>,
};

constinit const TWorkload MemoryWorkload{
    .Name = "memory",
    .MinN = 1,
    .MaxN = std::numeric_limits<int32_t>::max(),
    .DefaultN = 2,
    .NMeaning = "passes over the buffer",
    .NChoices = MemoryChoices,
    .FixedTitle = "Memory x 2 passes (in seconds) versus Iterations",
    .TitlePattern = "Memory x %2.0n passes (in seconds) versus Iterations",
    .WorkUnit = "bytes",
    .Work = Bytes,
    .Rate = {"GB/s", 1e9},
    .AnswerSource = TAnswerSource::SeededReferencePasses,
    .DefaultBufferBytes = MemoryBytes,
    .KnownAnswers = MemoryKnownAnswers,
    .AnswerOf = AnswerOfRun<TBufferRun>,
    .StartRun = StartRunOf<TBufferRun>,
};

const TWorkloadRegistration CacheRegistration(CacheWorkload, 80);
const TWorkloadRegistration MemoryRegistration(MemoryWorkload, 90);

} // namespace vornex
