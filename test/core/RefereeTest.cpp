#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "SeededBurn.h"
#include "TestFiles.h"
#include "burn/Engine.h"
#include "burn/EngineResult.h"
#include "burn/KnownAnswers.h"
#include "burn/Referee.h"
#include "burn/Workloads.h"
#include "platform/Cpus.h"

using namespace vornex;

// No CPU referees its own results: an answer counts against a CPU's result only when it is known
// at build or a pass on another core vouches for it; two passes that disagree are a finding.
namespace {

constexpr int32_t SmallN = 4;

// The int kernel as a kernel with answers known at build: its own outputs of the known inputs,
// computed here once.
const TWorkload& KnownInt()
{
    static const std::vector<TKnownAnswer> known = [] {
        std::vector<TKnownAnswer> answers;
        TSeededBurn burn(RegisteredWorkload("int"));
        for (int64_t slice = 0; slice < 8; ++slice) {
            burn.Output({KnownAnswerSeed, slice}, SmallN);
            answers.push_back({"", SmallN, 0, slice, *burn.Burn.LastRun().OutputDigest()});
        }
        return answers;
    }();
    static const TWorkload workload = [] {
        TWorkload copy = RegisteredWorkload("int");
        copy.KnownAnswers = known;
        return copy;
    }();
    return workload;
}

// The allowed CPUs, one of each core: two of them are two cores.
std::vector<int> OnePerCore(const std::string& sysfsRoot = "/sys")
{
    std::vector<int> cpus;
    std::vector<TCpuTopology> seen;
    for (const int cpu : AllowedCpus()) {
        const TCpuTopology place = ReadCpuTopology(cpu, sysfsRoot);
        if (std::none_of(seen.begin(), seen.end(), [&](const TCpuTopology& other) { return SameCore(other, place); }))
            cpus.push_back(cpu);
        seen.push_back(place);
    }
    return cpus;
}

TEngineSettings Settings(const TWorkload& workload, std::vector<int> cpus, int64_t iterations)
{
    TEngineSettings settings;
    settings.Workload = &workload;
    settings.N = SmallN;
    settings.Cpus = std::move(cpus);
    settings.Iterations = iterations;
    settings.Seed = 77;
    settings.SliceSeconds = 0.02;
    settings.Retests = 2;
    // Iterations of microseconds are seldom steady: only the answers are judged here.
    settings.MinStabilityPct = 0.0;
    return settings;
}

TEngineResult RunToTheEnd(TBurnEngine& engine)
{
    engine.Start();
    EXPECT_TRUE(engine.WaitFinished(120.0));
    return ResultOf(engine);
}

const TCpuResult& CpuOf(const TEngineResult& result, int cpu)
{
    return *std::find_if(result.Cpus.begin(), result.Cpus.end(), [cpu](const TCpuResult& c) { return c.Cpu == cpu; });
}

class OneTestedCpu : public ::testing::TestWithParam<bool> {};

// A core that is always wrong the same way, tested alone, fails: the answers come from another
// core, which it can neither vote down nor become.
TEST_P(OneTestedCpu, ThatIsAlwaysWrongFails)
{
    const std::vector<int> cores = OnePerCore();
    if (cores.size() < 2)
        GTEST_SKIP() << "a referee on another core is needed";
    const int faulty = cores.front();
    TBurnEngine engine(Settings(GetParam() ? KnownInt() : RegisteredWorkload("int"), {faulty}, 20),
                       TInjectedFault{faulty, 0});
    const TEngineResult result = RunToTheEnd(engine);
    const TRunSummary summary = Summarise(result);
    EXPECT_EQ(summary.Verdict, TVerdict::Fail);
    ASSERT_GE(CpuOf(result, faulty).ErrorCount, 1);
    ASSERT_TRUE(summary.Scope);
    EXPECT_NE(summary.Scope->Scope, TFaultScope::Every) << "a disagreement is never software";
    EXPECT_TRUE(result.NotRefereed.empty()) << result.NotRefereed;
    for (const TResultError& error : result.RefereeErrors)
        EXPECT_TRUE(error.Disagreement && error.Disagreement->SettledBy.empty())
            << "a CPU that referees is named only beside one nothing could tell it from";
}

INSTANTIATE_TEST_SUITE_P(Table, OneTestedCpu, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "KnownAnswers" : "RefereesOnly"; });

// Two CPUs that disagree are a finding: the CPU that computes wrong is named once, settled by a
// third core or by the known answers, and the other burns on against answers it can trust.
TEST(Referee, ADisagreementIsSettledAndTheRightCpuBurnsOn)
{
    const std::vector<int> cores = OnePerCore();
    if (cores.size() < 2)
        GTEST_SKIP() << "two cores are needed";
    const int faulty = cores[0];
    const int sound = cores[1];
    TBurnEngine engine(Settings(KnownInt(), {faulty, sound}, 50), TInjectedFault{faulty, 0});
    const TEngineResult result = RunToTheEnd(engine);
    const TCpuResult& bad = CpuOf(result, faulty);
    ASSERT_GE(bad.ErrorCount, 1);
    const auto disagreement = std::find_if(bad.Errors.begin(), bad.Errors.end(),
                                           [](const TResultError& error) { return error.Disagreement.has_value(); });
    ASSERT_NE(disagreement, bad.Errors.end());
    EXPECT_EQ(disagreement->Iteration, 0);
    EXPECT_EQ(disagreement->Disagreement->Cpus.front(), faulty);
    EXPECT_FALSE(disagreement->Disagreement->SettledBy.empty());
    if (cores.size() == 2) {
        EXPECT_EQ(DisagreementText(*disagreement->Disagreement, disagreement->Mismatch.Slice),
                  "CPU " + std::to_string(faulty) + " and CPU " + std::to_string(sound) + " disagree on slice "
                      + std::to_string(*disagreement->Mismatch.Slice) + ": the known answer sides with CPU "
                      + std::to_string(sound));
    }
    const TCpuResult& good = CpuOf(result, sound);
    EXPECT_EQ(good.ErrorCount, 0);
    EXPECT_EQ(good.Records.size(), 50u);
    const TRunSummary summary = Summarise(result);
    EXPECT_EQ(summary.WrongResults, bad.ErrorCount + result.RefereeErrorCount) << "each wrong result counts once";
    ASSERT_TRUE(summary.Scope);
    EXPECT_EQ(summary.Scope->Scope, TFaultScope::Cpu);
}

// With two cores and nothing known, nothing can tell which of two disagreeing CPUs is right: both
// are named, neither burns against the other's answers, and the run fails, never blaming software.
TEST(Referee, ADisagreementNothingSettlesNamesBoth)
{
    const std::vector<int> cores = OnePerCore();
    if (cores.size() != 2)
        GTEST_SKIP() << "exactly two cores are needed, so that no third settles it";
    const int faulty = cores[0];
    TBurnEngine engine(Settings(RegisteredWorkload("int"), cores, 10), TInjectedFault{faulty, 0});
    const TEngineResult result = RunToTheEnd(engine);
    for (const int cpu : cores) {
        const TCpuResult& named = CpuOf(result, cpu);
        ASSERT_EQ(named.ErrorCount, 1) << "CPU " << cpu;
        ASSERT_TRUE(named.Errors[0].Disagreement);
        EXPECT_EQ(named.Errors[0].Disagreement->SettledBy, "");
        EXPECT_TRUE(named.Records.empty());
        EXPECT_NE(named.Failure.find("nothing here tells which is right"), std::string::npos) << named.Failure;
    }
    const TRunSummary summary = Summarise(result);
    EXPECT_EQ(summary.Verdict, TVerdict::Fail);
    EXPECT_EQ(summary.WrongResults, 2);
    ASSERT_TRUE(summary.Scope);
    EXPECT_NE(summary.Scope->Scope, TFaultScope::Every);
}

// Every CPU as a thread of one core, as on a machine that lets a process use only one.
std::string OneCoreMachine(const TTempDir& dir)
{
    for (const int cpu : AllowedCpus()) {
        const std::filesystem::path topology
            = std::filesystem::path(dir.Path()) / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology";
        std::filesystem::create_directories(topology);
        std::ofstream(topology / "core_id") << "0\n";
        std::ofstream(topology / "physical_package_id") << "0\n";
    }
    return dir.Path().string();
}

// The answer of one tested CPU's input, as the referee decides it with every other CPU to pass on.
std::shared_ptr<const TRefereedAnswer> DecidedFor(const TWorkload& workload, int32_t n, int tested)
{
    std::vector<TCpuTopology> others;
    for (const int cpu : AllowedCpus())
        if (cpu != tested)
            others.push_back(ReadCpuTopology(cpu));
    TReferee referee({&workload, n, 0, {{"", {ReadCpuTopology(tested)}}}, others, {}, {}, {}, {}});
    referee.Prepare();
    referee.Compute("", {});
    return referee.AnswerFor("", {}, ReadCpuTopology(tested));
}

// Fibonacci's answers are fixed at build: known, with no pass on any CPU. Pi's come from another
// algorithm, which two cores compute before the run and vouch for.
TEST(Referee, AnAnswerFixedAtBuildNeedsNoPassAndAComputedOneTwoCores)
{
    const std::vector<int> cores = OnePerCore();
    const auto fixed = DecidedFor(RegisteredWorkload("fibonacci"), 30, cores.front());
    ASSERT_TRUE(fixed);
    EXPECT_TRUE(fixed->Known);
    EXPECT_TRUE(fixed->Vouchers.empty());
    EXPECT_EQ(fixed->Answer.Digests(), TExpectedAnswer::Computed(RegisteredWorkload("fibonacci"), 30).Digests());
    if (cores.size() < 2)
        GTEST_SKIP() << "passes on another core are needed";
    const auto computed = DecidedFor(RegisteredWorkload("pi"), 100, cores.front());
    ASSERT_TRUE(computed);
    EXPECT_FALSE(computed->Known);
    ASSERT_EQ(computed->Vouchers.size(), 2u);
    EXPECT_FALSE(SameCore(computed->Vouchers[0], computed->Vouchers[1]));
}

// Where one core is all there is, a kernel with known answers burns only those, and Fibonacci,
// whose answers are all fixed at build, needs no pass; one without says its results had no
// referee, and still passes on a sound machine.
TEST(Referee, OnOneCoreKnownAnswersOrTheVerdictSaysNotRefereed)
{
    const TTempDir dir("vornex-one-core");
    TEngineSettings settings = Settings(KnownInt(), AllowedCpus(), 30);
    settings.SysfsRoot = OneCoreMachine(dir);
    TBurnEngine known(settings);
    const TEngineResult knownResult = RunToTheEnd(known);
    EXPECT_EQ(Summarise(knownResult).WrongResults, 0);
    EXPECT_TRUE(knownResult.NotRefereed.empty()) << knownResult.NotRefereed;
    for (const TCpuResult& cpu : knownResult.Cpus)
        EXPECT_EQ(cpu.Records.size(), 30u);

    settings.Workload = &RegisteredWorkload("fibonacci");
    TBurnEngine fixed(settings);
    const TEngineResult fixedResult = RunToTheEnd(fixed);
    EXPECT_EQ(Summarise(fixedResult).WrongResults, 0);
    EXPECT_TRUE(fixedResult.NotRefereed.empty()) << fixedResult.NotRefereed;

    settings.Workload = &RegisteredWorkload("int");
    TBurnEngine unknown(settings);
    const TEngineResult unknownResult = RunToTheEnd(unknown);
    EXPECT_EQ(Summarise(unknownResult).Verdict, TVerdict::Pass);
    EXPECT_NE(unknownResult.NotRefereed.find("only one core"), std::string::npos) << unknownResult.NotRefereed;
}

// The wrong result is there for every reader before its retest ends; the retest follows it.
TEST(Referee, AWrongResultIsPublishedBeforeItsRetest)
{
    const std::vector<int> cores = OnePerCore();
    TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), {cores.back()}, 10);
    settings.N = 27;
    settings.Retests = MaxRetests;
    TBurnEngine engine(settings, TInjectedFault{cores.back(), 3});
    engine.Start();
    bool seenAlone = false;
    while (!engine.Finished()) {
        seenAlone = seenAlone || (engine.Worker(0).ErrorCount() == 1 && engine.Retests().empty());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(seenAlone) << "the error waited for its retest";
    ASSERT_EQ(engine.Retests().size(), 1u);
    EXPECT_EQ(engine.Retests().front().Iteration, 3);
    EXPECT_EQ(ResultOf(engine).Cpus[0].Errors[0].Retest.front().Runs, MaxRetests);
}

} // namespace
