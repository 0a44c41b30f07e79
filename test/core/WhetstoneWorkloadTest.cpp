#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FakeClocks.h"
#include "burn/Engine.h"
#include "burn/Workloads.h"
#include "common/Digest.h"
#include "platform/Cpus.h"

using namespace vornex;

namespace {

TEST(WhetstoneWorkload, TimeRunsFromTheTestsOwnStart)
{
    TFakeClocks clocks;
    TStopWatch watch{clocks};
    TBurnRun run{watch};
    run.Begin();
    // Outer start, the test's start and stop, then the outer stop.
    clocks.Counter = {0, 400, 900, 1000};
    EXPECT_EQ(run.RunIteration(RegisteredWorkload("whetstone"), 1), 0.6L);
    EXPECT_EQ(run.BurnTest().RunCount, 1);
    EXPECT_DOUBLE_EQ(run.BurnTest().LastTime, 0.5);
    EXPECT_FALSE(run.BurnTest().ShowStatus);
    EXPECT_EQ(run.BurnTest().Runs, 1);
}

TEST(WhetstoneWorkload, ItsAnswerComesFromReferencePassesOnly)
{
    EXPECT_EQ(RegisteredWorkload("whetstone").AnswerSource, TAnswerSource::ReferencePasses);
    EXPECT_THROW(TExpectedAnswer::Computed(RegisteredWorkload("whetstone"), 10), std::logic_error);
}

class WhetstoneResult : public ::testing::Test {
protected:
    WhetstoneResult()
    {
        Burn.Begin();
        Burn.RunIteration(RegisteredWorkload("whetstone"), 3);
    }

    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

// Every module that computes something is a part of its own, and the JSON names their
// digests as it always has; "all" folds the test's digests as the test itself does.
TEST_F(WhetstoneResult, EveryModuleThatComputesIsAPartAndADigest)
{
    const std::vector<int> modules{1, 2, 3, 4, 6, 7, 8, 9, 10, 11};
    std::vector<std::string> parts;
    for (size_t part = 0; part < Burn.LastRun().Parts(); ++part)
        parts.push_back(Burn.LastRun().PartName(part));
    TDigests digests;
    std::vector<std::string> names;
    for (const int module : modules) {
        names.push_back("module " + std::to_string(module));
        digests.emplace_back("module_" + std::to_string(module),
                             HexDigest(Burn.BurnTest().ModuleDigests[static_cast<size_t>(module)]));
    }
    digests.emplace_back("all", HexDigest(Burn.BurnTest().ResultDigest()));
    EXPECT_EQ(parts, names);
    EXPECT_EQ(TExpectedAnswer::OfLastIteration(Burn).Digests(), digests);
}

// What the tool's FAIL line has always shown for the testing aid.
TEST_F(WhetstoneResult, TheTestingAidChangesModule7UnlessToldWhich)
{
    const TExpectedAnswer expected = TExpectedAnswer::OfLastIteration(Burn);
    Burn.CorruptLastResult();
    const TMismatch mismatch = expected.Describe(Burn);
    EXPECT_EQ(mismatch.Where, "module 7");
    // Both answers as their digests folded, as "all" gives the expected one.
    EXPECT_EQ(mismatch.Expected, expected.Digests().back().second);
    EXPECT_NE(mismatch.Actual, mismatch.Expected);
}

// The reference is what passes on two cores agree on, so a faulty CPU can blame nobody: beside
// two others it is outvoted and they burn; beside one, nothing tells which of the two is right and
// neither is checked against the other.
TEST(WhetstoneEngine, AReferencePassThatDisagreesIsOutvotedOrNamedBesideItsPeer)
{
    const int faulty = AllowedCpus().front();
    TEngineSettings settings;
    settings.Workload = &RegisteredWorkload("whetstone");
    settings.N = 50;
    settings.Cpus = AllowedCpus();
    settings.Iterations = 4;
    TBurnEngine engine(settings, TInjectedFault{faulty, 0, {}});
    engine.Start();
    ASSERT_TRUE(engine.WaitFinished(120.0));
    const bool settled = engine.ExpectedKnown();
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TWorker& worker = engine.Worker(i);
        SCOPED_TRACE("CPU " + std::to_string(worker.Cpu()));
        if (worker.Cpu() == faulty || !settled) {
            ASSERT_GE(worker.ErrorCount(), 1);
            EXPECT_EQ(worker.Error(0).Iteration, 0);
            EXPECT_EQ(worker.Error(0).Mismatch.Where, "module 7");
            ASSERT_TRUE(worker.Error(0).Disagreement);
            EXPECT_EQ(worker.Error(0).Disagreement->SettledBy.empty(), !settled);
        } else {
            EXPECT_EQ(worker.ErrorCount(), 0);
            EXPECT_EQ(worker.Records().Published(), 4);
        }
    }
}

} // namespace
