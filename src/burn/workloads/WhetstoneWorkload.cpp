#include "burn/Workloads.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/Digest.h"
#include "timedtest/Whetstone.h"

namespace vornex {

namespace {

using TModuleDigests = std::array<uint64_t, 12>;

// The modules that compute something; the digests of 0 and 5 stay 0.
constexpr std::array<size_t, 10> Modules{1, 2, 3, 4, 6, 7, 8, 9, 10, 11};
// The testing aid's fault lands in the module of sines and cosines unless told otherwise.
constexpr size_t FaultModule = 7;

class TWhetstoneRun final : public TWorkloadRun {
public:
    using TValue = TModuleDigests;

    explicit TWhetstoneRun(const TRunContext& context) : FWatch(context.Watch), FTest(context.Test) {}

    // The test restarts the stopwatch after its own BeforeRun, so the time runs from just
    // before the benchmark body to the return from Run.
    void Prepare(int32_t n) override
    {
        FTest.ShowStatus = false;
        FTest.StopWatch = &FWatch;
        FTest.Runs = n;
    }
    void Iterate(int32_t) override { FTest.Run(); }

    size_t Parts() const override { return Modules.size(); }
    std::string PartName(size_t part) const override { return ModuleName(Modules[part]); }
    void Corrupt(size_t part) override { FTest.ModuleDigests[Modules[part]] ^= 1; }
    size_t FaultPart() const override { return std::ranges::find(Modules, FaultModule) - Modules.begin(); }

    TValue Answer() const { return FTest.ModuleDigests; }
    bool Matches(const TValue& expected) const { return FTest.ModuleDigests == expected; }

    TMismatch Describe(const TValue& expected) const
    {
        const TValue& actual = FTest.ModuleDigests;
        TMismatch mismatch{HexDigest(DigestOf(expected)), HexDigest(DigestOf(actual)), {}};
        const auto differs = std::ranges::mismatch(expected, actual).in1;
        if (differs != expected.end())
            mismatch.Where = ModuleName(static_cast<size_t>(differs - expected.begin()));
        return mismatch;
    }

    static TDigests Digests(const TValue& value)
    {
        TDigests digests;
        for (const size_t module : Modules)
            digests.emplace_back("module_" + std::to_string(module), HexDigest(value[module]));
        digests.emplace_back("all", HexDigest(DigestOf(value)));
        return digests;
    }

private:
    static std::string ModuleName(size_t module) { return "module " + std::to_string(module); }

    TStopWatch& FWatch;
    TWhetstone& FTest;
};

constexpr const char* NChoices[] = {"5000", "10000", "20000", "30000", "40000", "50000", "100000", "200000", "500000"};

// By the benchmark's own weighting every unit of its loop counts is 100,000 instructions.
double Instructions(int32_t n, uint64_t /*bufferBytes*/)
{
    return 100'000.0 * n;
}

} // namespace

// The run's Whetstone test, n passes of it, checked module by module against what most CPUs
// compute in a reference pass.
constinit const TWorkload WhetstoneWorkload{
    .Name = "whetstone",
    .MinN = 1,
    .MaxN = std::numeric_limits<int32_t>::max(),
    .DefaultN = 50000,
    .NMeaning = "passes",
    .NChoices = NChoices,
    .FixedTitle = "Whetstone x 50,000 runs (in seconds) versus Iterations",
    .TitlePattern = "Whetstone x %4.0n runs (in seconds) versus Iterations",
    .WorkUnit = "Whetstone instructions",
    .Work = Instructions,
    .Rate = {"MWIPS", 1e6},
    .AnswerSource = TAnswerSource::ReferencePasses,
    .AnswerOf = AnswerOfRun<TWhetstoneRun>,
    .StartRun = StartRunOf<TWhetstoneRun>,
};

const TWorkloadRegistration Registration(WhetstoneWorkload, 0);

} // namespace vornex
