#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "burn/BurnRun.h"
#include "burn/CpuList.h"
#include "burn/Engine.h"
#include "burn/EngineResult.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"
#include "common/Digest.h"
#include "platform/CpuFeatures.h"
#include "platform/Cpus.h"
#include "timing/TALMO_Common.h"

using namespace vornex;

namespace {

std::vector<const TWorkload*> SeededWorkloads()
{
    std::vector<const TWorkload*> seeded;
    for (const TWorkload* workload : Workloads())
        if (IsSeeded(*workload))
            seeded.push_back(workload);
    return seeded;
}

// A run of the kernel as a CPU's worker makes it, over a buffer of several blocks for a kernel
// with one.
struct TKernelRun {
    explicit TKernelRun(const TWorkload& workload) : Workload(workload)
    {
        Burn.Begin();
        Burn.Use(workload, {}, ~uint64_t{0}, workload.DefaultBufferBytes ? 64 * 1024 : 0);
    }

    // The digest of an iteration's output on a slice's input.
    std::string DigestOf(uint64_t seed, int64_t slice)
    {
        Burn.SetInput({seed, slice});
        Burn.RunIteration(Workload, Workload.MinN);
        return TExpectedAnswer::OfLastIteration(Burn).Digests().back().second;
    }

    const TWorkload& Workload;
    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

class EverySeededWorkload : public ::testing::TestWithParam<const TWorkload*> {};

// A seed replays its inputs, on another run after any other inputs as on the first; every slice
// of a run gets inputs of its own, and so does every seed.
TEST_P(EverySeededWorkload, ASeedGivesTheSameInputsAndEverySliceNewOnes)
{
    constexpr int64_t Slices = 1000;
    TKernelRun run(*GetParam());
    std::set<std::string> digests;
    for (int64_t slice = 0; slice < Slices; ++slice)
        digests.insert(run.DigestOf(42, slice));
    EXPECT_EQ(digests.size(), static_cast<size_t>(Slices));
    TKernelRun another(*GetParam());
    EXPECT_EQ(another.DigestOf(42, 7), run.DigestOf(42, 7));
    EXPECT_NE(another.DigestOf(43, 7), run.DigestOf(42, 7));
}

// A bit flipped in the first, a middle or the last part of the output, as a faulty CPU would flip
// it, is told by that part, the code path of the answer (all's: the slice's kernel), the slice and
// the mask, with the right and the wrong word.
TEST_P(EverySeededWorkload, AFlippedBitIsLocatedToItsPartAndBit)
{
    TKernelRun run(*GetParam());
    run.DigestOf(9, 17);
    const TExpectedAnswer expected = TExpectedAnswer::OfLastIteration(run.Burn);
    const size_t parts = run.Burn.LastRun().Parts();
    const auto [name, path] = expected.Digests().front();
    ASSERT_EQ(name, "variant");
    for (const auto& [part, bit] : {std::pair<size_t, int>{0, 0}, {parts / 2, 26}, {parts - 1, 63}}) {
        SCOPED_TRACE("part " + std::to_string(part) + ", bit " + std::to_string(bit));
        run.Burn.RunIteration(*GetParam(), GetParam()->MinN);
        ASSERT_TRUE(expected.Matches(run.Burn));
        run.Burn.CorruptLastResult(part, bit);
        EXPECT_FALSE(expected.Matches(run.Burn));
        const uint64_t mask = uint64_t{1} << bit;
        const TMismatch mismatch = expected.Describe(run.Burn);
        EXPECT_EQ(mismatch.Where, run.Burn.LastRun().PartName(part));
        EXPECT_EQ(mismatch.Variant, path);
        EXPECT_EQ(mismatch.Slice, 17);
        EXPECT_EQ(mismatch.Xor, "0x" + HexDigest(mask));
        EXPECT_EQ(std::stoull(mismatch.Expected, nullptr, 16) ^ std::stoull(mismatch.Actual, nullptr, 16), mask);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EverySeededWorkload, ::testing::ValuesIn(SeededWorkloads()),
                         [](const auto& info) { return std::string(info.param->Name); });

TEngineSettings SeededSettings(const TWorkload& workload)
{
    TEngineSettings settings;
    settings.Workload = &workload;
    settings.N = workload.DefaultN;
    settings.Cpus = AllowedCpus();
    settings.Seed = 0x5eed;
    settings.SliceSeconds = 0.02;
    return settings;
}

TEngineResult RunToTheEnd(TBurnEngine& engine)
{
    engine.Start();
    EXPECT_TRUE(engine.WaitFinished(120.0));
    return ResultOf(engine);
}

// Workers move from slice to slice as the run goes on, each slice checked against its own answer:
// a bit flipped late in the run is caught and located to its element and bit, and its input named.
TEST(SeededEngine, EverySliceIsCheckedAndAFlippedBitIsLocated)
{
    const int faulty = AllowedCpus().back();
    TEngineSettings settings = SeededSettings(RegisteredWorkload("int"));
    settings.Iterations = 400;
    TBurnEngine engine(settings, TInjectedFault{faulty, 300, 17, 5});
    const TEngineResult result = RunToTheEnd(engine);
    EXPECT_EQ(AllowedCpus(), settings.Cpus) << "the reference passes pinned the caller's thread";
    for (const TCpuResult& cpu : result.Cpus) {
        SCOPED_TRACE("CPU " + std::to_string(cpu.Cpu));
        if (cpu.Cpu != faulty) {
            EXPECT_EQ(cpu.ErrorCount, 0);
            EXPECT_EQ(cpu.Records.size(), 400u);
            continue;
        }
        ASSERT_EQ(cpu.ErrorCount, 1);
        const TResultError& error = cpu.Errors.front();
        EXPECT_EQ(error.Iteration, 300);
        EXPECT_EQ(error.Mismatch.Where, "element 17");
        EXPECT_EQ(error.Mismatch.Xor, "0x0000000000000020");
        // The input is named by its seed and slice. Which slice iteration 300 fell in depends on the
        // machine's pace and the referees' (a worker stays on its slice until the next one is decided).
        ASSERT_TRUE(error.Mismatch.Slice && error.Mismatch.Seed);
        EXPECT_EQ(std::stoull(error.Mismatch.Expected, nullptr, 16) ^ std::stoull(error.Mismatch.Actual, nullptr, 16),
                  uint64_t{1} << 5);
    }
}

void ExpectNamedForItsReferencePasses(const TCpuResult& cpu)
{
    ASSERT_GE(cpu.ErrorCount, 1);
    EXPECT_EQ(cpu.Errors.front().Iteration, 0);
    EXPECT_EQ(cpu.Errors.front().Mismatch.Where, "element 3");
    EXPECT_EQ(cpu.Errors.front().Mismatch.Xor, "0x1000000000000000");
}

// A CPU whose reference passes compute wrong is named, its wrong word located; the int kernel's
// answers known at build settle it where no third core can, and the other CPUs burn on against
// the right answers.
TEST(SeededEngine, AReferencePassThatDisagreesIsNamedAndTheOthersBurnOn)
{
    const std::vector<int> cpus = AllowedCpus();
    if (cpus.size() < 2)
        GTEST_SKIP() << "a disagreement needs another CPU";
    const int faulty = cpus.front();
    TEngineSettings settings = SeededSettings(RegisteredWorkload("int"));
    settings.Iterations = 50;
    TBurnEngine engine(settings, TInjectedFault{faulty, 0, 3, 60});
    const TEngineResult result = RunToTheEnd(engine);
    EXPECT_EQ(Summarise(result).Verdict, TVerdict::Fail);
    for (const TCpuResult& cpu : result.Cpus) {
        SCOPED_TRACE("CPU " + std::to_string(cpu.Cpu));
        if (cpu.Cpu == faulty) {
            ExpectNamedForItsReferencePasses(cpu);
            ASSERT_TRUE(cpu.Errors.front().Disagreement);
            EXPECT_FALSE(cpu.Errors.front().Disagreement->SettledBy.empty());
        } else {
            EXPECT_EQ(cpu.ErrorCount, 0);
            EXPECT_EQ(cpu.Records.size(), 50u);
        }
    }
}

// CPUs of one machine with different features, as on a hybrid processor, each take the best
// path they have and are checked only against answers of that path.
TEST(SeededEngine, EachCpuTakesTheBestPathItHasAndIsCheckedWithinIt)
{
    const std::vector<int> cpus = AllowedCpus();
    if (cpus.size() < 2 || (FeaturesOfThisCpu() & cfAvx2Fma) == 0)
        GTEST_SKIP() << "two CPUs with AVX2 are needed to take it away from one";
    TEngineSettings settings = SeededSettings(RegisteredWorkload("fma"));
    settings.N = 2;
    settings.Iterations = 20;
    settings.FeatureMasks[cpus.back()] = cfSse2;
    TBurnEngine engine(settings);
    const TEngineResult result = RunToTheEnd(engine);
    const char* best = (FeaturesOfThisCpu() & cfAvx512F) != 0 ? "avx512" : "avx2";
    for (const TCpuResult& cpu : result.Cpus) {
        SCOPED_TRACE("CPU " + std::to_string(cpu.Cpu));
        EXPECT_EQ(cpu.Variant, cpu.Cpu == cpus.back() ? "sse2" : best);
        EXPECT_EQ(cpu.ErrorCount, 0);
        EXPECT_EQ(cpu.Records.size(), 20u);
    }
}

} // namespace
