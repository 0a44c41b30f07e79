#include "burn/Workloads.h"

#include <array>
#include <bit>
#include <limits>
#include <span>
#include <vector>

#include "burn/workloads/KnownAnswerTable.h"
#include "burn/workloads/WordsRun.h"
#include "common/SeededRandom.h"

namespace vornex {

namespace {

// Words in flight: enough independent chains to keep every integer unit busy, few enough for the
// first-level cache.
constexpr size_t Words = 1024;
// Operations of one round on one word, for throughput.
constexpr double OperationsPerWord = 12.0;

// One round on one word: each result feeds the next, so that every unit's answer reaches the
// output and a wrong bit anywhere changes it.
inline uint64_t Round(uint64_t x, uint64_t y)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
    const auto low = static_cast<uint64_t>(product);
    const auto high = static_cast<uint64_t>(product >> 64);
    const uint64_t quotient = x / y;
    const uint64_t remainder = x % y;
    uint64_t sum = 0;
    const bool carry = __builtin_add_overflow(low, high, &sum);
    const uint64_t rotated = std::rotl(x, static_cast<int>(y & 63));
    const auto counts = static_cast<uint64_t>(std::popcount(x ^ y))
        | static_cast<uint64_t>(std::countl_zero(x | 1)) << 8 | static_cast<uint64_t>(std::countr_zero(y)) << 16;
    return sum ^ quotient ^ (remainder << 1) ^ rotated ^ (counts << 24) ^ static_cast<uint64_t>(carry);
}

class TIntRun final : public TWordsRun {
public:
    explicit TIntRun(const TRunContext&) { Fill({}); }

    void Iterate(int32_t n) override
    {
        FState = FSeeds;
        for (int32_t round = 0; round < n; ++round)
            for (size_t i = 0; i < Words; ++i)
                FState[i] = Round(FState[i], FDivisors[i]);
    }

protected:
    void Fill(const TSliceInput& input) override
    {
        TSeededRandom random(input.Seed, input.Slice, 0);
        for (size_t i = 0; i < Words; ++i) {
            FSeeds[i] = random.Next();
            // Odd, so never zero; some small, so that quotients are large.
            FDivisors[i] = (random.Next() >> (random.Next() % 64)) | 1;
        }
    }
    std::span<uint64_t> Output() override { return FState; }

private:
    std::array<uint64_t, Words> FSeeds{};
    std::array<uint64_t, Words> FDivisors{};
    std::array<uint64_t, Words> FState{};
};

double Operations(int32_t n, uint64_t /*bufferBytes*/)
{
    return OperationsPerWord * static_cast<double>(Words) * n;
}

constexpr const char* NChoices[] = {"64"};

} // namespace

// 64-bit integer multiplies (both halves), divisions, rotations, bit counts and carries on
// seeded words, round after round.
constinit const TWorkload IntWorkload{
    .Name = "int",
    .MinN = 1,
    .MaxN = std::numeric_limits<int32_t>::max(),
    .DefaultN = 64,
    .NMeaning = "rounds over 1024 words",
    .NChoices = NChoices,
    .FixedTitle = "Integer units (in seconds) versus Iterations",
    .TitlePattern = "Integer units, %3.0n rounds (in seconds) versus Iterations",
    .WorkUnit = "integer operations",
    .Work = Operations,
    .Rate = {"Gop/s", 1e9},
    .AnswerSource = TAnswerSource::SeededReferencePasses,
    .KnownAnswers = IntKnownAnswers,
    .AnswerOf = AnswerOfRun<TIntRun>,
    .StartRun = StartRunOf<TIntRun>,
};

const TWorkloadRegistration Registration(IntWorkload, 30);

} // namespace vornex
