#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SeededBurn.h"
#include "burn/BurnRun.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"
#include "burn/workloads/FmaKernels.h"
#include "burn/workloads/WordsRun.h"
#include "common/Digest.h"
#include "common/Exceptions.h"
#include "platform/CpuFeatures.h"

using namespace vornex;

namespace {

constexpr uint64_t AllFeatures = ~uint64_t{0};

// The fma workload set up as a burn sets it up, on the code path asked for.
struct TFmaBurn : TSeededBurn {
    explicit TFmaBurn(std::string_view variant = {}, uint64_t featureMask = AllFeatures)
        : TSeededBurn(RegisteredWorkload("fma"), variant, featureMask)
    {
    }
};

std::string RefusalOf(std::string_view variant, uint64_t featureMask)
{
    try {
        TFmaBurn burn(variant, featureMask);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no refusal";
}

class FmaLevel : public ::testing::TestWithParam<TFmaLevel> {};

// Products accumulate into C, and C starts afresh with every iteration, whatever slice came
// before.
TEST_P(FmaLevel, GivesItsScalarReferenceBitForBit)
{
    if (!FmaLevelRuns(GetParam(), FeaturesOfThisCpu()))
        GTEST_SKIP() << "this CPU has no " << FmaLevelName(GetParam());
    TFmaBurn burn(FmaLevelName(GetParam()));
    constexpr int32_t Products = 3;
    for (const TSliceInput input : {TSliceInput{7, 0}, TSliceInput{7, 123'456'789}, TSliceInput{~uint64_t{0}, -1}})
        EXPECT_EQ(burn.Output(input, Products), FmaReference(GetParam(), FmaOperands(input), Products))
            << "slice " << input.Slice;
}

INSTANTIATE_TEST_SUITE_P(Levels, FmaLevel, ::testing::ValuesIn(FmaLevels),
                         [](const auto& info) { return std::string(FmaLevelName(info.param)); });

// A compiler that contracted sse2's multiply and add would make both paths one.
TEST(FmaReference, RoundingEachProductGivesOtherBitsThanFusingIt)
{
    const TFmaOperands operands = FmaOperands({3, 5});
    const std::vector<uint64_t> fused = FmaReference(TFmaLevel::Avx2, operands, 1);
    EXPECT_NE(FmaReference(TFmaLevel::Sse2, operands, 1), fused);
    EXPECT_EQ(FmaReference(TFmaLevel::Avx512, operands, 1), fused);
}

// The path named wins over the best one; without a name, the best the features left allow. The
// answer carries the path it was computed on.
TEST(FmaWorkload, TakesThePathNamedOrTheBestTheFeatureMaskLeaves)
{
    struct TChoice {
        std::string_view Variant;
        uint64_t FeatureMask;
        TFmaLevel Level;
    };
    for (const TChoice choice :
         {TChoice{"", cfSse2, TFmaLevel::Sse2}, TChoice{"sse2", AllFeatures, TFmaLevel::Sse2},
          TChoice{"", AllFeatures & ~cfAvx512F, TFmaLevel::Avx2}, TChoice{"", AllFeatures, TFmaLevel::Avx512}}) {
        if (!FmaLevelRuns(choice.Level, FeaturesOfThisCpu()))
            continue;
        TFmaBurn burn(choice.Variant, choice.FeatureMask);
        EXPECT_EQ(burn.Burn.LastRun().Variant(), FmaLevelName(choice.Level))
            << "'" << choice.Variant << "', mask " << HexDigest(choice.FeatureMask);
        burn.Output({9, 17}, 1);
        EXPECT_EQ(TExpectedAnswer::OfLastIteration(burn.Burn).Digests().front().second, FmaLevelName(choice.Level))
            << "the answer, and a mismatch against it, names the path";
    }
}

TEST(FmaWorkload, RefusesAPathTheCpuLacksOrThatDoesNotExist)
{
    EXPECT_EQ(RefusalOf("avx2", cfSse2), "this CPU has no avx2");
    EXPECT_EQ(RefusalOf("avx512", cfSse2 | cfAvx2Fma), "this CPU has no avx512");
    EXPECT_EQ(RefusalOf("AVX2", AllFeatures), "no code path 'AVX2' (choose sse2, avx2 or avx512)");
    EXPECT_EQ(RefusalOf("", 0), "this CPU has none of sse2, avx2 or avx512");
}

} // namespace

namespace {

// The names --isa accepts are the kernel's own levels, best last.
TEST(FmaWorkload, OffersItsLevelsByName)
{
    ASSERT_EQ(RegisteredWorkload("fma").Variants.size(), FmaLevels.size());
    for (size_t i = 0; i < FmaLevels.size(); ++i)
        EXPECT_EQ(RegisteredWorkload("fma").Variants[i], FmaLevelName(FmaLevels[i]));
}

} // namespace
