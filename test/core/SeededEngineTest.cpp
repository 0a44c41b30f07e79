#include <gtest/gtest.h>

#include <set>
#include <string>

#include "burn/BurnRun.h"
#include "burn/CpuList.h"
#include "burn/Engine.h"
#include "burn/EngineResult.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"
#include "burn/workloads/FmaWorkload.h"
#include "burn/workloads/IntWorkload.h"
#include "platform/CpuFeatures.h"
#include "platform/Cpus.h"
#include "timing/TALMO_Common.h"

using namespace vornex;

namespace {

std::vector<const TWorkload*> SeededWorkloads()
{
    std::vector<const TWorkload*> seeded;
    for (const TWorkload* workload : Workloads())
        if (workload->Seeded)
            seeded.push_back(workload);
    return seeded;
}

class EverySeededWorkload : public ::testing::TestWithParam<const TWorkload*> {
protected:
    std::string DigestOf(uint64_t seed, int64_t slice)
    {
        Burn.SetInput({seed, slice});
        Burn.RunIteration(*GetParam(), GetParam()->MinN);
        return TExpectedAnswer::OfLastIteration(Burn).Digests().back().second;
    }

    TStopWatch Watch;
    TBurnRun Burn{Watch};

    void SetUp() override
    {
        Burn.Begin();
        Burn.Use(*GetParam());
    }
};

// A seed replays its inputs; every slice of a run gets inputs of its own, and so does every seed.
TEST_P(EverySeededWorkload, ASeedGivesTheSameInputsAndEverySliceNewOnes)
{
    constexpr int64_t Slices = 1000;
    std::set<std::string> digests;
    for (int64_t slice = 0; slice < Slices; ++slice)
        digests.insert(DigestOf(42, slice));
    EXPECT_EQ(digests.size(), static_cast<size_t>(Slices));
    EXPECT_EQ(DigestOf(42, 7), DigestOf(42, 7));
    EXPECT_NE(DigestOf(42, 7), DigestOf(43, 7));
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
// a bit flipped late in the run is caught in a later slice and located to its element and bit.
TEST(SeededEngine, EverySliceIsCheckedAndAFlippedBitIsLocated)
{
    const int faulty = AllowedCpus().back();
    TEngineSettings settings = SeededSettings(IntWorkload);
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
        // Not the first slice's input: fresh slices and known ones (seed and index of their own) followed it.
        ASSERT_TRUE(error.Mismatch.Slice && error.Mismatch.Seed);
        EXPECT_NE(std::pair(*error.Mismatch.Seed, *error.Mismatch.Slice), std::pair(settings.Seed, int64_t{0}));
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
    TEngineSettings settings = SeededSettings(IntWorkload);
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
    TEngineSettings settings = SeededSettings(FmaWorkload);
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
