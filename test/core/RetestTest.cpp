/*
 * Checks how the CPUs a wrong result fails on are turned into a fault scope, first on hand-made
 * topologies and then on real burns with an injected fault. The table tests call ScopeOf and
 * ProbePlaces directly and start no engine. The RetestedRun tests write a small sysfs tree, pass
 * its root to Run, and compare the probes and the summary of the finished burn with the fault they
 * put in. Because the tree decides whether two real CPUs count as one core or two, the same fault
 * can be expected to give different scopes.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

#include "TestFiles.h"
#include "burn/Engine.h"
#include "burn/EngineResult.h"
#include "burn/Retest.h"
#include "burn/Workloads.h"
#include "platform/Cpus.h"

using namespace vornex;

// A wrong result's input runs again on its CPU, its core's other threads, another core and another
// package, and the CPUs it fails on tell how far the fault reaches.
namespace {

// Core numbers start again in each package, so At(1, 1) and At(3, 1, 1) are different cores. A
// core or package of -1 stands for an unknown one.
TCpuTopology At(int cpu, int core, int package = 0)
{
    return {cpu, core, package};
}

// Failing may be unordered or name a CPU twice. Scope is empty when nothing failed.
struct TScopeCase {
    const char* Name;
    std::vector<TCpuTopology> Tried;
    std::vector<TCpuTopology> Failing;
    std::optional<TFaultScope> Scope;
};

class ScopeOfFailures : public ::testing::TestWithParam<TScopeCase> {};

TEST_P(ScopeOfFailures, IsTheNarrowestThatHoldsEveryFailingCpu)
{
    const std::optional<TFailureScope> scope = ScopeOf(GetParam().Tried, GetParam().Failing);
    // Fatal, because the comparison below dereferences both optionals.
    ASSERT_EQ(scope.has_value(), GetParam().Scope.has_value());
    if (!scope)
        return;
    EXPECT_EQ(ScopeName(scope->Scope), std::string(ScopeName(*GetParam().Scope)));
    // Strictly rising numbers prove both order and uniqueness: failures given as 5, 1 must come
    // back as 1, 5, and 1 given twice must come back once.
    for (size_t i = 1; i < scope->Failing.size(); ++i)
        EXPECT_LT(scope->Failing[i - 1].Cpu, scope->Failing[i].Cpu) << "in order, each once";
}

// Eight CPUs: two packages of two cores, each core two threads (CPU n and n + 4).
const std::vector<TCpuTopology> Machine{At(0, 0), At(1, 1), At(2, 0, 1), At(3, 1, 1),
                                        At(4, 0), At(5, 1), At(6, 0, 1), At(7, 1, 1)};

// Several scopes can fit one set of failures, and the narrower wins: when both threads of the only
// core tried fail, the answer is Core and not Every. CPUs of unknown cores are never merged, so
// two failing out of three give Packages, and Every needs all of them to fail.
INSTANTIATE_TEST_SUITE_P(
    Table, ScopeOfFailures,
    ::testing::Values(
        TScopeCase{"NothingFailed", Machine, {}, std::nullopt},
        TScopeCase{"OneThread", Machine, {At(1, 1)}, TFaultScope::Cpu},
        TScopeCase{"OneThreadNamedTwice", Machine, {At(1, 1), At(1, 1)}, TFaultScope::Cpu},
        TScopeCase{"BothThreadsOfACore", Machine, {At(5, 1), At(1, 1)}, TFaultScope::Core},
        TScopeCase{"TwoCoresOfAPackage", Machine, {At(0, 0), At(1, 1)}, TFaultScope::Package},
        TScopeCase{"TwoPackages", Machine, {At(0, 0), At(2, 0, 1)}, TFaultScope::Packages},
        TScopeCase{"EveryCpuTried", Machine, Machine, TFaultScope::Every},
        TScopeCase{"EveryThreadOfTheOnlyCoreTried", {At(0, 0), At(4, 0)}, {At(0, 0), At(4, 0)}, TFaultScope::Core},
        TScopeCase{"TheOnlyCpuTried", {At(3, 1, 1)}, {At(3, 1, 1)}, TFaultScope::Cpu},
        TScopeCase{"UnknownCoresAreCoresOfTheirOwn",
                   {At(0, -1, -1), At(1, -1, -1), At(2, -1, -1)},
                   {At(0, -1, -1), At(1, -1, -1)},
                   TFaultScope::Packages},
        TScopeCase{"EveryCpuOfUnknownCores",
                   {At(0, -1, -1), At(1, -1, -1)},
                   {At(0, -1, -1), At(1, -1, -1)},
                   TFaultScope::Every}),
    [](const auto& info) { return info.param.Name; });

TEST(RetestPlaces, AreTheCpuItselfItsSiblingsAnotherCoreAndAnotherPackage)
{
    // CPU 5 is on core 1 of package 0, which it shares with CPU 1. CPU 0 is the first listed on
    // another core of that package, and CPU 2 the first of package 1.
    const auto places = ProbePlaces(At(5, 1), Machine);
    std::vector<std::pair<int, TProbeRole>> got;
    for (const auto& [place, role] : places)
        got.emplace_back(place.Cpu, role);
    const std::vector<std::pair<int, TProbeRole>> expected{
        {5, TProbeRole::Own}, {1, TProbeRole::Sibling}, {0, TProbeRole::OtherCore}, {2, TProbeRole::OtherPackage}};
    EXPECT_EQ(got, expected);

    const auto unknown = ProbePlaces(At(0, -1, -1), {At(0, -1, -1), At(1, -1, -1)});
    ASSERT_EQ(unknown.size(), 1u) << "without a topology no other CPU stands for anything";
    EXPECT_EQ(unknown.front().second, TProbeRole::Own);
}

// Both the retest count asked for and the count each probe must report. The bounds 8 and 32 in
// ExpectRetest are chosen for 40 runs, so they must change with it.
constexpr int Runs = 40;

// A sysfs tree that gives the machine's two first CPUs the cores asked for.
class RetestedRun : public ::testing::Test {
protected:
    // A skip here also skips the test body, so the tests can index cpus[0] and cpus[1] unchecked.
    void SetUp() override
    {
        if (AllowedCpus().size() < 2)
            GTEST_SKIP() << "two CPUs are needed";
        cpus = {AllowedCpus()[0], AllowedCpus()[1]};
    }

    // Passing 0 makes the two CPUs threads of one core, 1 puts them on two cores. Both stay in
    // package 0, so no probe on another package is ever expected.
    std::string Topology(int coreOfSecond)
    {
        for (size_t i = 0; i < cpus.size(); ++i) {
            const std::filesystem::path dir
                = root.Path() / ("devices/system/cpu/cpu" + std::to_string(cpus[i])) / "topology";
            std::filesystem::create_directories(dir);
            std::ofstream(dir / "core_id") << (i == 0 ? 0 : coreOfSecond) << "\n";
            std::ofstream(dir / "physical_package_id") << "0\n";
        }
        return root.Path().string();
    }

    // Call it once per test: a second call replaces the engine that the first result still reads
    // from.
    TEngineResult Run(const std::string& sysfs, const TInjectedFault& fault, bool oneAtATime = false)
    {
        TEngineSettings settings;
        settings.Workload = &RegisteredWorkload("int");
        settings.N = 4;
        settings.Cpus = cpus;
        settings.Seed = 0x5eed;
        settings.SliceSeconds = 0.02;
        settings.SysfsRoot = sysfs;
        settings.Retests = Runs;
        settings.Iterations = 200;
        // Time bounds this run instead of a count: 0.3 s is six times the cycle length, which
        // leaves room for both CPUs to have a turn.
        if (oneAtATime) {
            settings.OneAtATime = true;
            settings.CycleSeconds = 0.05;
            settings.Iterations.reset();
            settings.DurationSeconds = 0.3;
        }
        // The result reads its records in the engine.
        engine = std::make_unique<TBurnEngine>(settings, fault);
        engine->Start();
        // Not an ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(engine->WaitFinished(120.0));
        return ResultOf(*engine);
    }

    // Tests match result.Cpus[i] to cpus[i], so this order must be the one given to the settings.
    std::vector<int> cpus;
    std::unique_ptr<TBurnEngine> engine;
    TTempDir root{"vornex-retest"};
};

struct TProbeSeen {
    int Cpu;
    TProbeRole Role;
    // Whether the fault is expected to show again in the retests, not whether the CPU had one.
    bool Faulty;
};

// Every retest of a faulty CPU's input fails again at about the fault's rate; on a sound CPU never.
void ExpectRetest(const TResultError& error, const std::vector<TProbeSeen>& expected)
{
    // Probes are compared by position, the CPU's own first, so the sizes must agree before the
    // loop indexes them.
    ASSERT_EQ(error.Retest.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TRetestProbe& probe = error.Retest[i];
        SCOPED_TRACE("probe on CPU " + std::to_string(probe.Place.Cpu));
        EXPECT_EQ(probe.Place.Cpu, expected[i].Cpu);
        EXPECT_EQ(probe.Role, expected[i].Role);
        EXPECT_EQ(probe.Failure, "");
        EXPECT_EQ(probe.Runs, Runs);
        if (expected[i].Faulty) {
            // At one half, 40 runs give 20 failures on average with a deviation of about 3.2, so 8
            // and 32 lie nearly four deviations out and chance seldom breaks the test.
            EXPECT_GE(probe.Reproduced, 8) << "a rate of one half in 40 runs";
            EXPECT_LE(probe.Reproduced, 32);
        } else {
            EXPECT_EQ(probe.Reproduced, 0);
        }
    }
}

TEST_F(RetestedRun, AFaultOfOneThreadStaysOnItsCpu)
{
    const TEngineResult result = Run(Topology(1), TInjectedFault{cpus[1], 0, {}, {}, 0.5});
    ASSERT_EQ(result.Cpus[1].ErrorCount, 1);
    EXPECT_EQ(result.Cpus[0].ErrorCount, 0);
    ExpectRetest(result.Cpus[1].Errors.front(),
                 {{cpus[1], TProbeRole::Own, true}, {cpus[0], TProbeRole::OtherCore, false}});
    const TRunSummary summary = Summarise(result);
    ASSERT_TRUE(summary.Scope);
    EXPECT_EQ(summary.Scope->Scope, TFaultScope::Cpu);
    EXPECT_EQ(summary.Verdict, TVerdict::Fail);
}

TEST_F(RetestedRun, AFaultOfBothThreadsOfACoreIsTheCores)
{
    // The last list extends the fault to the second CPU, so each CPU has its own error and each
    // one's probes fail on both threads.
    const TEngineResult result = Run(Topology(0), TInjectedFault{cpus[0], 0, {}, {}, 0.5, {cpus[1]}});
    for (const TCpuResult& cpu : result.Cpus) {
        SCOPED_TRACE("CPU " + std::to_string(cpu.Cpu));
        ASSERT_EQ(cpu.ErrorCount, 1);
        const int other = cpu.Cpu == cpus[0] ? cpus[1] : cpus[0];
        ExpectRetest(cpu.Errors.front(), {{cpu.Cpu, TProbeRole::Own, true}, {other, TProbeRole::Sibling, true}});
    }
    const TRunSummary summary = Summarise(result);
    ASSERT_TRUE(summary.Scope);
    EXPECT_EQ(summary.Scope->Scope, TFaultScope::Core);
}

TEST_F(RetestedRun, AFaultOfEveryCpuPointsAtSoftware)
{
    // The same fault as in the test before; only the topology differs. With the CPUs on two cores,
    // Core no longer holds both failures, and every CPU tried has failed.
    const TEngineResult result = Run(Topology(1), TInjectedFault{cpus[0], 0, {}, {}, 0.5, {cpus[1]}});
    for (const TCpuResult& cpu : result.Cpus)
        EXPECT_EQ(cpu.ErrorCount, 1) << cpu.Cpu;
    const TRunSummary summary = Summarise(result);
    ASSERT_TRUE(summary.Scope);
    EXPECT_EQ(summary.Scope->Scope, TFaultScope::Every);
    EXPECT_EQ(summary.Scope->Failing.size(), 2u);
}

// A fault in the first iteration of the second CPU's first turn, right after the first CPU's turn,
// is that CPU's: its error, its record and its retest.
TEST_F(RetestedRun, AFaultAtTheBoundaryOfTwoTurnsIsBlamedOnTheCpuThatRanIt)
{
    const TEngineResult result = Run(Topology(1), TInjectedFault{cpus[1], 1}, true);
    EXPECT_EQ(result.Cpus[0].ErrorCount, 0);
    ASSERT_FALSE(result.Cpus[0].Records.empty());
    ASSERT_EQ(result.Cpus[1].ErrorCount, 1);
    const TResultError& error = result.Cpus[1].Errors.front();
    EXPECT_EQ(error.Cpu, cpus[1]);
    // The number is not an index into Records: the wrong iteration is 1, yet it is its CPU's first
    // and only record.
    EXPECT_EQ(error.Iteration, 1);
    ASSERT_EQ(result.Cpus[1].Records.size(), 1u);
    const TIterationRecord& wrong = result.Cpus[1].Records[0];
    EXPECT_TRUE(wrong.Wrong());
    // Wall time is in seconds and start times in nanoseconds, so 0.5 s adds 500,000,000.
    const auto endNs
        = [](const TIterationRecord& r) { return r.StartNs() + static_cast<int64_t>(r.WallSeconds * 1e9); };
    EXPECT_GT(wrong.StartNs(), endNs(result.Cpus[0].Records[0])) << "the first turn was the first CPU's";
    for (const TIterationRecord& record : result.Cpus[0].Records)
        EXPECT_TRUE(endNs(record) <= wrong.StartNs() || record.StartNs() >= endNs(wrong)) << "one CPU at a time";
    // This fault is given no rate and does not recur, so even the CPU that had it must show no
    // failure in its retests.
    ExpectRetest(error, {{cpus[1], TProbeRole::Own, false}, {cpus[0], TProbeRole::OtherCore, false}});
}

} // namespace
