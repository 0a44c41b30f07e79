#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SeededBurn.h"
#include "burn/BurnRun.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"

using namespace vornex;

namespace {

std::vector<const TWorkload*> Kernels()
{
    std::vector<const TWorkload*> kernels;
    for (const TWorkload* workload : Workloads())
        if (IsSeeded(*workload) && workload != &RegisteredWorkload("all"))
            kernels.push_back(workload);
    return kernels;
}

struct TBurn : TSeededBurn {
    explicit TBurn(const TWorkload& workload, uint64_t bufferBytes = 0)
        : TSeededBurn(workload, {}, ~uint64_t{0}, bufferBytes)
    {
    }
};

std::vector<std::string> DigestsOf(const TBurnRun& burn)
{
    std::vector<std::string> digests;
    for (const auto& [name, value] : TExpectedAnswer::OfLastIteration(burn).Digests())
        digests.push_back(name + "=" + value);
    return digests;
}

// Slice by slice every kernel in turn, each computing at its own default n what it computes
// alone, and the answer names the kernel.
TEST(AllWorkload, RunsEveryKernelInTurnAsItRunsAlone)
{
    const std::vector<const TWorkload*> kernels = Kernels();
    ASSERT_GE(kernels.size(), 7u);
    TBurn all(RegisteredWorkload("all"));
    const auto count = static_cast<int64_t>(kernels.size());
    for (int64_t slice = 0; slice <= count; ++slice) {
        const TWorkload& kernel = *kernels[static_cast<size_t>(slice % count)];
        SCOPED_TRACE(kernel.Name);
        all.Burn.SetInput({5, slice});
        all.Burn.RunIteration(RegisteredWorkload("all"), 1);
        // The run of all was given no buffer, which the memory kernel takes; the cache kernel its cache's share.
        const bool cache = &kernel == &RegisteredWorkload("cache");
        TBurn alone(kernel, cache ? RegisteredWorkload("cache").DefaultBufferBytes(0, 1) : 0);
        alone.Burn.SetInput({5, slice});
        alone.Burn.RunIteration(kernel, kernel.DefaultN);
        const std::vector<std::string> digests = DigestsOf(all.Burn);
        const std::vector<std::string> own = DigestsOf(alone.Burn);
        ASSERT_EQ(digests.size(), 3u);
        EXPECT_TRUE(digests[0].starts_with(std::string("variant=") + kernel.Name)) << digests[0];
        EXPECT_EQ(digests[1], own[1]);
        EXPECT_EQ(digests[2], own[2]);
    }
}

// A flipped bit is named as the kernel of the slice names it, with the kernel in the path.
TEST(AllWorkload, AFlippedBitIsNamedWithItsKernel)
{
    TBurn all(RegisteredWorkload("all"));
    const int64_t slice = 2;
    all.Burn.SetInput({8, slice});
    all.Burn.RunIteration(RegisteredWorkload("all"), 1);
    const TExpectedAnswer expected = TExpectedAnswer::OfLastIteration(all.Burn);
    all.Burn.RunIteration(RegisteredWorkload("all"), 1);
    all.Burn.CorruptLastResult(3, 7);
    ASSERT_FALSE(expected.Matches(all.Burn));
    const TMismatch mismatch = expected.Describe(all.Burn);
    EXPECT_EQ(mismatch.Variant.substr(0, mismatch.Variant.find(' ')), Kernels()[slice]->Name);
    EXPECT_EQ(mismatch.Where, all.Burn.LastRun().PartName(3));
    EXPECT_EQ(mismatch.Slice, slice);
    EXPECT_EQ(mismatch.Xor, "0x0000000000000080");
}

// --isa is checked against the names of the fma kernel's paths, the one kernel with several.
TEST(AllWorkload, TakesTheFmaKernelsPaths)
{
    ASSERT_EQ(RegisteredWorkload("all").Variants.size(), RegisteredWorkload("fma").Variants.size());
    for (size_t i = 0; i < RegisteredWorkload("fma").Variants.size(); ++i)
        EXPECT_STREQ(RegisteredWorkload("all").Variants[i], RegisteredWorkload("fma").Variants[i]);
    TBurn all(RegisteredWorkload("all"));
    TBurn fma(RegisteredWorkload("fma"));
    EXPECT_EQ(all.Burn.LastRun().Variant(), fma.Burn.LastRun().Variant());
}

} // namespace
