#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

#include "burn/Engine.h"
#include "burn/EngineResult.h"
#include "burn/workloads/FibonacciWorkload.h"
#include "burn/workloads/PiWorkload.h"
#include "burn/workloads/WhetstoneWorkload.h"
#include "common/Exceptions.h"
#include "platform/Cpus.h"
#include "report/EngineReport.h"

using namespace vornex;

namespace {

TEngineSettings Settings(const TWorkload& workload, int32_t n, std::optional<int64_t> iterations)
{
    TEngineSettings settings;
    settings.Workload = &workload;
    settings.N = n;
    settings.Cpus = AllowedCpus();
    settings.Iterations = iterations;
    return settings;
}

void RunToTheEnd(TBurnEngine& engine)
{
    engine.Start();
    ASSERT_TRUE(engine.WaitFinished(120.0));
}

int64_t WrongRecords(const TWorker& worker)
{
    int64_t wrong = 0;
    for (int64_t i = 0; i < worker.Records().Published(); ++i)
        wrong += worker.Records()[i].Wrong();
    return wrong;
}

class Workloads : public ::testing::TestWithParam<std::pair<const TWorkload*, int32_t>> {};

// Every allowed CPU gets a worker, each iteration is timed, verified and published.
TEST_P(Workloads, EveryCpuRunsItsIterationsAndEveryResultIsRight)
{
    TBurnEngine engine(Settings(*GetParam().first, GetParam().second, 6));
    RunToTheEnd(engine);
    ASSERT_EQ(engine.WorkerCount(), AllowedCpus().size());
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TWorker& worker = engine.Worker(i);
        EXPECT_EQ(worker.Cpu(), AllowedCpus()[i]);
        EXPECT_EQ(worker.Records().Published(), 6);
        EXPECT_EQ(worker.ErrorCount(), 0);
        EXPECT_EQ(WrongRecords(worker), 0);
        EXPECT_EQ(worker.Failure(), "");
        for (int64_t k = 0; k < 6; ++k) {
            EXPECT_GT(worker.Records()[k].WallSeconds, 0.0);
            EXPECT_GE(worker.Records()[k].CpuSeconds, 0.0);
            if (k > 0) {
                EXPECT_GT(worker.Records()[k].StartNs(), worker.Records()[k - 1].StartNs());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Workloads,
                         ::testing::Values(std::pair{&WhetstoneWorkload, 200}, std::pair{&FibonacciWorkload, 18},
                                           std::pair{&PiWorkload, 300}));

struct TFaultCase {
    const char* Name;
    const TWorkload* Workload;
    int32_t N;
    std::optional<size_t> Part;
    const char* Where;
};

class InjectedFault : public ::testing::TestWithParam<TFaultCase> {};

// The faulty CPU is named with the iteration and both answers and stops; the others finish.
TEST_P(InjectedFault, IsNamedAndStopsOnlyItsCpu)
{
    const int faulty = AllowedCpus().back();
    TBurnEngine engine(Settings(*GetParam().Workload, GetParam().N, 8), TInjectedFault{faulty, 3, GetParam().Part});
    RunToTheEnd(engine);
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TWorker& worker = engine.Worker(i);
        if (worker.Cpu() != faulty) {
            EXPECT_EQ(worker.Records().Published(), 8);
            EXPECT_EQ(worker.ErrorCount(), 0);
            continue;
        }
        EXPECT_EQ(worker.Records().Published(), 3);
        EXPECT_EQ(WrongRecords(worker), 1);
        EXPECT_TRUE(worker.Records()[2].Wrong());
        ASSERT_EQ(worker.ErrorCount(), 1);
        const TResultError& error = worker.Error(0);
        EXPECT_EQ(error.Cpu, faulty);
        EXPECT_EQ(error.Iteration, 3);
        EXPECT_NE(error.Mismatch.Expected, error.Mismatch.Actual);
        EXPECT_EQ(error.Mismatch.Where, GetParam().Where);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InjectedFault,
                         ::testing::Values(TFaultCase{"Whetstone", &WhetstoneWorkload, 100, {}, "module 7"},
                                           TFaultCase{"WhetstoneLastModule", &WhetstoneWorkload, 100, 9, "module 11"},
                                           TFaultCase{"Fibonacci", &FibonacciWorkload, 16, {}, ""},
                                           TFaultCase{"Pi", &PiWorkload, 100, {}, "digit 100"},
                                           TFaultCase{"PiFirstDigit", &PiWorkload, 100, 1, "digit 1"},
                                           TFaultCase{"PiPastTheLastDigit", &PiWorkload, 100, 500, "digit 100"}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TFaultTextCase {
    const char* Text;
    std::optional<TInjectedFault> Fault;
};

class FaultFromEnvironment : public ::testing::TestWithParam<TFaultTextCase> {
protected:
    void TearDown() override { ::unsetenv("VORNEX_INJECT_FAULT"); }
};

TEST_P(FaultFromEnvironment, IsReadOrIgnored)
{
    ::setenv("VORNEX_INJECT_FAULT", GetParam().Text, 1);
    const std::optional<TInjectedFault> fault = InjectedFaultFromEnvironment();
    ASSERT_EQ(fault.has_value(), GetParam().Fault.has_value());
    if (fault) {
        EXPECT_EQ(fault->Cpu, GetParam().Fault->Cpu);
        EXPECT_EQ(fault->Iteration, GetParam().Fault->Iteration);
        EXPECT_EQ(fault->Part, GetParam().Fault->Part);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FaultFromEnvironment,
                         ::testing::Values(TFaultTextCase{"3:7", TInjectedFault{3, 7, {}}},
                                           TFaultTextCase{"0:0:11", TInjectedFault{0, 0, 11}},
                                           TFaultTextCase{"3", std::nullopt}, TFaultTextCase{"3:x", std::nullopt},
                                           TFaultTextCase{"3:7:", std::nullopt}, TFaultTextCase{"3:7:9x", std::nullopt},
                                           TFaultTextCase{"3:7:-1", std::nullopt}));

TEST(Engine, KeepGoingRunsEveryIterationAfterAWrongResult)
{
    const int faulty = AllowedCpus().front();
    TEngineSettings settings = Settings(FibonacciWorkload, 16, 8);
    settings.KeepGoing = true;
    TBurnEngine engine(settings, TInjectedFault{faulty, 2});
    RunToTheEnd(engine);
    EXPECT_EQ(engine.Worker(0).Records().Published(), 8);
    EXPECT_EQ(engine.Worker(0).ErrorCount(), 1);
    EXPECT_EQ(WrongRecords(engine.Worker(0)), 1);
}

// A CPU that goes on after a wrong result has that iteration, and only it, marked wrong.
TEST(Engine, AWrongIterationOfACpuThatGoesOnIsListed)
{
    TEngineSettings settings = Settings(FibonacciWorkload, 16, 6);
    settings.KeepGoing = true;
    TBurnEngine engine(settings, TInjectedFault{AllowedCpus().front(), 3});
    RunToTheEnd(engine);
    const TEngineResult live = ResultOf(engine);
    const std::string json = EngineJson(live, Summarise(live), CurrentMachine());
    EXPECT_NE(json.find("\"wrong_iterations\": [\n        3\n"), std::string::npos) << json;
    EXPECT_EQ(WrongRecords(engine.Worker(0)), 1);
}

// An answer that comes from reference passes exists only once they were made.
TEST(Engine, AResultTakenBeforeTheReferencePassesHasNoExpectedAnswerYet)
{
    TBurnEngine engine(Settings(WhetstoneWorkload, 10, 1));
    EXPECT_FALSE(engine.ExpectedKnown());
    EXPECT_TRUE(ResultOf(engine).Expected.empty());
    RunToTheEnd(engine);
    EXPECT_EQ(ResultOf(engine).Expected, engine.Expected().Digests());
    EXPECT_FALSE(ResultOf(engine).Expected.empty());
}

TEST(Engine, AnNWhoseAnswerOverflowsIsRefusedBeforeAnyWorkerStarts)
{
    EXPECT_THROW(TBurnEngine(Settings(FibonacciWorkload, 47, 1)), EIntOverflow);
    EXPECT_THROW(TBurnEngine(Settings(PiWorkload, -1, 1)), ERangeError);
}

TEST(Engine, AStopEndsEveryWorkerAfterItsIterationAndKeepsTheRecords)
{
    TBurnEngine engine(Settings(FibonacciWorkload, 20, 1'000'000'000));
    engine.Start();
    while (engine.Worker(0).Records().Published() < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.RequestStop();
    ASSERT_TRUE(engine.WaitFinished(60.0));
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        EXPECT_GE(engine.Worker(i).Records().Published(), i == 0 ? 5 : 0);
        EXPECT_LT(engine.Worker(i).Records().Published(), 1'000'000'000);
    }
}

TEST(Engine, ADurationEndsTheRunByItself)
{
    TEngineSettings settings = Settings(FibonacciWorkload, 20, std::nullopt);
    settings.DurationSeconds = 0.3;
    TBurnEngine engine(settings);
    const auto start = std::chrono::steady_clock::now();
    RunToTheEnd(engine);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    for (size_t i = 0; i < engine.WorkerCount(); ++i)
        EXPECT_GT(engine.Worker(i).Records().Published(), 0);
}

// In turn mode no two CPUs ever burn at the same moment.
TEST(Engine, OneCpuAtATimeTakesTurns)
{
    TEngineSettings settings = Settings(FibonacciWorkload, 20, std::nullopt);
    settings.OneAtATime = true;
    settings.CycleSeconds = 0.05;
    settings.DurationSeconds = 0.4;
    TBurnEngine engine(settings);
    RunToTheEnd(engine);
    struct TSpan {
        int64_t From;
        int64_t To;
        size_t Worker;
    };
    std::vector<TSpan> spans;
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TRecordStore& records = engine.Worker(i).Records();
        EXPECT_GT(records.Published(), 0) << "CPU " << engine.Worker(i).Cpu() << " never had a turn";
        for (int64_t k = 0; k < records.Published(); ++k)
            spans.push_back({records[k].StartNs(), records[k].EndNs(), i});
    }
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.From < b.From; });
    for (size_t k = 1; k < spans.size(); ++k)
        if (spans[k].Worker != spans[k - 1].Worker) {
            EXPECT_GE(spans[k].From, spans[k - 1].To) << "two CPUs burnt at once";
        }
}

// A CPU stopped by a wrong result gets no further turn.
TEST(Engine, ACpuThatFailedInItsTurnBurnsNoMore)
{
    const int faulty = AllowedCpus().front();
    TEngineSettings settings = Settings(FibonacciWorkload, 20, std::nullopt);
    settings.OneAtATime = true;
    settings.CycleSeconds = 0.03;
    settings.DurationSeconds = 0.3;
    TBurnEngine engine(settings, TInjectedFault{faulty, 2});
    RunToTheEnd(engine);
    EXPECT_EQ(engine.Worker(0).Records().Published(), 2);
    EXPECT_EQ(engine.Worker(0).ErrorCount(), 1);
}

// Without a turn length each CPU burns its whole share, then the next one.
TEST(Engine, OneCpuAtATimeByIterationsRunsEachShareInTurn)
{
    TEngineSettings settings = Settings(FibonacciWorkload, 18, 5);
    settings.OneAtATime = true;
    TBurnEngine engine(settings);
    RunToTheEnd(engine);
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        ASSERT_EQ(engine.Worker(i).Records().Published(), 5);
        if (i > 0) {
            EXPECT_GT(engine.Worker(i).Records()[0].StartNs(), engine.Worker(i - 1).Records()[4].StartNs());
        }
    }
}

} // namespace
