#include "burn/Workloads.h"

#include <algorithm>
#include <limits>
#include <string>

#include "burn/workloads/FmaKernels.h"
#include "burn/workloads/KnownAnswerTable.h"
#include "burn/workloads/WordsRun.h"
#include "common/Digest.h"
#include "common/Exceptions.h"
#include "platform/CpuFeatures.h"

namespace vornex {

namespace {

// A product whose sums the kernel must give bit for bit before it burns anything.
constexpr TSliceInput KnownInput{0x5EED, 0};
constexpr int32_t KnownProducts = 2;

class TFmaRun final : public TWordsRun {
public:
    explicit TFmaRun(const TRunContext& context)
        : FLevel(ChooseFmaLevel(context.Variant, FeaturesOfThisCpu() & context.FeatureMask)),
          FKernel(FLevel),
          FC(FmaRows * FmaColumns)
    {
        CheckKnownAnswer();
    }

    void Prepare(int32_t) override { std::ranges::fill(FC, 0); }
    void Iterate(int32_t n) override { FKernel.Multiply(FC.data(), n); }
    std::string_view Variant() const override { return FmaLevelName(FLevel); }

protected:
    void Fill(const TSliceInput& input) override { FKernel.Load(FmaOperands(input)); }
    std::span<uint64_t> Output() override { return FC; }

private:
    // A kernel that cannot compute a product right would fail every CPU alike, and the
    // reference passes would agree with it.
    void CheckKnownAnswer()
    {
        const TFmaOperands operands = FmaOperands(KnownInput);
        FKernel.Load(operands);
        Prepare(KnownProducts);
        Iterate(KnownProducts);
        const std::vector<uint64_t> expected = FmaReference(FLevel, operands, KnownProducts);
        const auto [right, wrong] = std::ranges::mismatch(expected, FC);
        if (right != expected.end())
            throw Exception("the " + std::string(Variant()) + " kernel computes element "
                            + std::to_string(right - expected.begin()) + " of a known product as 0x" + HexDigest(*wrong)
                            + ", not 0x" + HexDigest(*right));
    }

    TFmaLevel FLevel;
    TFmaKernel FKernel;
    TCacheLineVector<uint64_t> FC;
};

constexpr const char* NChoices[] = {"20", "50", "100", "200", "500", "1000", "2000", "5000"};
constexpr const char* Variants[] = {"sse2", "avx2", "avx512"};

// A multiply and an add for every term of every element's sum.
double FloatingPointOperations(int32_t n, uint64_t /*bufferBytes*/)
{
    return 2.0 * FmaRows * FmaColumns * FmaDepth * n;
}

} // namespace

// n blocked double-precision matrix products on the slice's seeded operands, by the widest
// vector instructions the CPU has (or the code path asked for), checked word by word against
// what other CPUs compute on the same path.
constinit const TWorkload FmaWorkload{
    .Name = "fma",
    .MinN = 1,
    // The sums grow with n by at most FmaDepth a product, far from overflowing.
    .MaxN = std::numeric_limits<int32_t>::max(),
    .DefaultN = 200,
    .NMeaning = "matrix products",
    .NChoices = NChoices,
    .FixedTitle = "FMA x 200 matrix products (in seconds) versus Iterations",
    .TitlePattern = "FMA x %4.0n matrix products (in seconds) versus Iterations",
    .Variants = Variants,
    .WorkUnit = "floating-point operations",
    .Work = FloatingPointOperations,
    .Rate = {"GFLOP/s", 1e9},
    .AnswerSource = TAnswerSource::SeededReferencePasses,
    .KnownAnswers = FmaKnownAnswers,
    .AnswerOf = AnswerOfRun<TFmaRun>,
    .StartRun = StartRunOf<TFmaRun>,
};

const TWorkloadRegistration Registration(FmaWorkload, 40);

} // namespace vornex
