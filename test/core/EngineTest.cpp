/*
 * Runs the burn engine on the CPUs this process may use, with small workloads, and checks what it
 * recorded and concluded. A typical test builds settings, constructs the engine, perhaps with an
 * injected fault, runs it to its end and reads the workers' records and errors; several go on
 * through the engine's result and its summary to the verdict line. Iterations are numbered from 1
 * in faults, errors and reports, while records are indexed from 0, so iteration 3 is record 2.
 * Other tests take the fault text from the environment, the record store and the vote among
 * answers on their own, without starting an engine.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

#include "burn/BurnRun.h"
#include "burn/CpuList.h"
#include "burn/Engine.h"
#include "burn/EngineResult.h"
#include "burn/Workloads.h"
#include "common/Exceptions.h"
#include "platform/Cpus.h"
#include "report/EngineReport.h"
#include "timing/TALMO_Common.h"

using namespace vornex;

namespace {

// Settings for a run on every allowed CPU. Without an iteration count the caller must set another
// limit or stop the run itself. The workload is kept by address, so it has to outlive the
// settings; the callers pass registered ones.
TEngineSettings Settings(const TWorkload& workload, int32_t n, std::optional<int64_t> iterations)
{
    TEngineSettings settings;
    settings.Workload = &workload;
    settings.N = n;
    // Workers follow this order, so AllowedCpus().front() is worker 0, which several tests rely
    // on.
    settings.Cpus = AllowedCpus();
    settings.Iterations = iterations;
    return settings;
}

// Starts the engine and waits up to two minutes. A failed ASSERT returns from this helper only, so
// the calling test still carries on with its own checks.
void RunToTheEnd(TBurnEngine& engine)
{
    engine.Start();
    ASSERT_TRUE(engine.WaitFinished(120.0));
}

// Counts the wrong iterations among the published records, the only ones a reader may look at.
int64_t WrongRecords(const TWorker& worker)
{
    int64_t wrong = 0;
    for (int64_t i = 0; i < worker.Records().Published(); ++i)
        wrong += worker.Records()[i].Wrong();
    return wrong;
}

// The parameter is a workload with an n small enough for a quick run.
class Workloads : public ::testing::TestWithParam<std::pair<const TWorkload*, int32_t>> {};

// Every allowed CPU gets a worker, each iteration is timed, verified and published.
TEST_P(Workloads, EveryCpuRunsItsIterationsAndEveryResultIsRight)
{
    TBurnEngine engine(Settings(*GetParam().first, GetParam().second, 6));
    RunToTheEnd(engine);
    // Must hold before the loop, which uses the worker's index to look into the list of CPUs.
    ASSERT_EQ(engine.WorkerCount(), AllowedCpus().size());
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TWorker& worker = engine.Worker(i);
        EXPECT_EQ(worker.Cpu(), AllowedCpus()[i]);
        EXPECT_EQ(worker.Records().Published(), 6);
        EXPECT_EQ(worker.ErrorCount(), 0);
        EXPECT_EQ(WrongRecords(worker), 0);
        EXPECT_EQ(worker.Failure(), "");
        for (int64_t k = 0; k < 6; ++k) {
            // Wall time must be above zero, while a CPU time of exactly zero is accepted.
            EXPECT_GT(worker.Records()[k].WallSeconds, 0.0);
            EXPECT_GE(worker.Records()[k].CpuSeconds, 0.0);
            if (k > 0) {
                EXPECT_GT(worker.Records()[k].StartNs(), worker.Records()[k - 1].StartNs());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Workloads,
                         ::testing::Values(std::pair{&RegisteredWorkload("whetstone"), 200},
                                           std::pair{&RegisteredWorkload("fibonacci"), 18},
                                           std::pair{&RegisteredWorkload("pi"), 300}));

// One fault to inject and the place the error must name. Without a Part the workload chooses which
// part of its answer is spoilt.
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
    // The last CPU is the faulty one, so with several CPUs the healthy workers come before it in
    // the loop.
    const int faulty = AllowedCpus().back();
    // The fault hits iteration 3 of 8, leaving five iterations that the faulty CPU must not run.
    TBurnEngine engine(Settings(*GetParam().Workload, GetParam().N, 8), TInjectedFault{faulty, 3, GetParam().Part});
    RunToTheEnd(engine);
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TWorker& worker = engine.Worker(i);
        if (worker.Cpu() != faulty) {
            EXPECT_EQ(worker.Records().Published(), 8);
            EXPECT_EQ(worker.ErrorCount(), 0);
            continue;
        }
        // The wrong iteration is itself published before the worker stops: two right records and
        // then the wrong one at index 2.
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

// A part need not carry the number that the error shows: Whetstone's part 9 is reported as module
// 11. For pi the part is the digit, and 500 with only 100 digits falls back to digit 100, as does
// leaving the part out. Fibonacci's error names no place.
INSTANTIATE_TEST_SUITE_P(
    Table, InjectedFault,
    ::testing::Values(TFaultCase{"Whetstone", &RegisteredWorkload("whetstone"), 100, {}, "module 7"},
                      TFaultCase{"WhetstoneLastModule", &RegisteredWorkload("whetstone"), 100, 9, "module 11"},
                      TFaultCase{"Fibonacci", &RegisteredWorkload("fibonacci"), 16, {}, ""},
                      TFaultCase{"Pi", &RegisteredWorkload("pi"), 100, {}, "digit 100"},
                      TFaultCase{"PiFirstDigit", &RegisteredWorkload("pi"), 100, 1, "digit 1"},
                      TFaultCase{"PiPastTheLastDigit", &RegisteredWorkload("pi"), 100, 500, "digit 100"}),
    [](const auto& info) { return std::string(info.param.Name); });

// One text for the variable and what must come of it. An empty Fault with Refused false means that
// the text is accepted as no fault, which is the case for the empty string.
struct TFaultTextCase {
    const char* Text;
    std::optional<TInjectedFault> Fault;
    bool Refused = false;
};

class FaultFromEnvironment : public ::testing::TestWithParam<TFaultTextCase> {
protected:
    // The environment belongs to the whole process, so the variable is removed after each case,
    // even a failed one; otherwise it would still be set for the tests that follow.
    void TearDown() override { ::unsetenv("VORNEX_INJECT_FAULT"); }
};

// A malformed value is refused with the value in the message, never taken for no fault at all.
TEST_P(FaultFromEnvironment, IsReadOrRefused)
{
    ::setenv("VORNEX_INJECT_FAULT", GetParam().Text, 1);
    if (GetParam().Refused) {
        try {
            InjectedFaultFromEnvironment();
            FAIL() << "accepted";
        } catch (const Exception& error) {
            // All malformed texts get this one message, with the text quoted exactly as it was
            // set, leading blanks included.
            EXPECT_EQ(error.Message(),
                      "VORNEX_INJECT_FAULT='" + std::string(GetParam().Text)
                          + "' is not CPU[,CPU...]:ITERATION[:PART[:BIT]] (whole numbers from 0, a bit up to 63, "
                            "such as 3:7) or CPU[,CPU...]:pPROBABILITY[:PART[:BIT]] (above 0 and at most 1, such as "
                            "0,1:p0.2)");
        }
        return;
    }
    const std::optional<TInjectedFault> fault = InjectedFaultFromEnvironment();
    // Both sides must agree before the fields are compared, since the expected fault is
    // dereferenced below.
    ASSERT_EQ(fault.has_value(), GetParam().Fault.has_value());
    if (fault) {
        EXPECT_EQ(fault->Cpu, GetParam().Fault->Cpu);
        EXPECT_EQ(fault->Iteration, GetParam().Fault->Iteration);
        EXPECT_EQ(fault->Part, GetParam().Fault->Part);
        EXPECT_EQ(fault->Bit, GetParam().Fault->Bit);
        EXPECT_EQ(fault->Probability, GetParam().Fault->Probability);
        EXPECT_EQ(fault->AlsoCpus, GetParam().Fault->AlsoCpus);
    }
}

// The cases sit on the edges of the form: bit 63 is taken and 64 refused, probability 1 is taken
// and 0 refused, and twenty nines do not fit 64 bits. In "0,1:p0.25" the first CPU goes to Cpu and
// the rest to AlsoCpus, and Iteration stays 0 because a probability takes its place.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultFromEnvironment,
    ::testing::Values(
        TFaultTextCase{"3:7", TInjectedFault{3, 7, {}}}, TFaultTextCase{"0:0:11", TInjectedFault{0, 0, 11}},
        TFaultTextCase{"", std::nullopt}, TFaultTextCase{"3", std::nullopt, true},
        TFaultTextCase{"3:x", std::nullopt, true}, TFaultTextCase{"3:7:", std::nullopt, true},
        TFaultTextCase{"3:7:9x", std::nullopt, true}, TFaultTextCase{"3:7:-1", std::nullopt, true},
        TFaultTextCase{"-1:7", std::nullopt, true}, TFaultTextCase{"3:-7", std::nullopt, true},
        TFaultTextCase{" 3:7", std::nullopt, true}, TFaultTextCase{"3:99999999999999999999", std::nullopt, true},
        TFaultTextCase{"1:4:17:63", TInjectedFault{1, 4, 17, 63}}, TFaultTextCase{"1:4:17:64", std::nullopt, true},
        TFaultTextCase{"1:4:17:", std::nullopt, true}, TFaultTextCase{"1:4:17:3:0", std::nullopt, true},
        TFaultTextCase{"0,1:p0.25", TInjectedFault{0, 0, {}, {}, 0.25, {1}}},
        TFaultTextCase{"2:p1:3:5", TInjectedFault{2, 0, 3, 5, 1.0}}, TFaultTextCase{"0:p0", std::nullopt, true},
        TFaultTextCase{"0:p1.5", std::nullopt, true}, TFaultTextCase{"0:p", std::nullopt, true},
        TFaultTextCase{"0,:p0.5", std::nullopt, true}, TFaultTextCase{"0,1,x:3", std::nullopt, true}));

// The fault is in iteration 2, so a worker that stopped at its first error would publish 2
// records; keeping going gives all 8, with one error and one wrong record.
TEST(Engine, KeepGoingRunsEveryIterationAfterAWrongResult)
{
    const int faulty = AllowedCpus().front();
    TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), 16, 8);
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
    TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), 16, 6);
    settings.KeepGoing = true;
    TBurnEngine engine(settings, TInjectedFault{AllowedCpus().front(), 3});
    RunToTheEnd(engine);
    const TEngineResult live = ResultOf(engine);
    const std::string json = EngineJson(live, Summarise(live), CurrentMachine());
    // The line break straight after the 3 is part of the match: a second entry would put a comma
    // there, so this proves the list holds iteration 3 alone.
    EXPECT_NE(json.find("\"wrong_iterations\": [\n        3\n"), std::string::npos) << json;
    EXPECT_EQ(WrongRecords(engine.Worker(0)), 1);
}

// An answer that comes from reference passes exists only once they were made.
TEST(Engine, AResultTakenBeforeTheReferencePassesHasNoExpectedAnswerYet)
{
    // The engine is built but not started, so no pass has been made yet and the result's list of
    // expected answers must be empty.
    TBurnEngine engine(Settings(RegisteredWorkload("whetstone"), 10, 1));
    EXPECT_FALSE(engine.ExpectedKnown());
    EXPECT_TRUE(ResultOf(engine).Expected.empty());
    RunToTheEnd(engine);
    EXPECT_EQ(ResultOf(engine).Expected, engine.Expected().Digests());
    EXPECT_FALSE(ResultOf(engine).Expected.empty());
}

TEST(Engine, AnNWhoseAnswerOverflowsIsRefusedBeforeAnyWorkerStarts)
{
    // The 47th Fibonacci number is 2,971,215,073, above the 32-bit signed limit of 2,147,483,647;
    // the 46th, 1,836,311,903, still fits. The constructor itself throws, so no engine exists that
    // could be started.
    EXPECT_THROW(TBurnEngine(Settings(RegisteredWorkload("fibonacci"), 47, 1)), EIntOverflow);
    EXPECT_THROW(TBurnEngine(Settings(RegisteredWorkload("pi"), -1, 1)), ERangeError);
}

// Below its range a workload burns nothing: refused for either front end, with the range.
TEST(Engine, AnNThatBurnsNothingIsRefusedWithTheRange)
{
    // Zero is the first value below each range, and the whole message is compared, so a changed
    // range or wording has to be changed here too.
    const struct {
        const TWorkload* Workload;
        int32_t N;
        const char* Message;
    } cases[] = {
        {&RegisteredWorkload("whetstone"), 0, "n 0 is out of range for whetstone: 1 or more"},
        {&RegisteredWorkload("whetstone"), -5, "n -5 is out of range for whetstone: 1 or more"},
        {&RegisteredWorkload("fibonacci"), 0, "n 0 is out of range for fibonacci: 1 to 46"},
        {&RegisteredWorkload("pi"), 0, "n 0 is out of range for pi: 1 to 32212254"},
    };
    for (const auto& c : cases) {
        try {
            TBurnEngine engine(Settings(*c.Workload, c.N, 1));
            ADD_FAILURE() << c.Message << ": accepted";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), c.Message);
        }
    }
}

TEST(Engine, AStopEndsEveryWorkerAfterItsIterationAndKeepsTheRecords)
{
    // A billion iterations cannot finish within the wait below, so only the stop can explain the
    // end of the run.
    TBurnEngine engine(Settings(RegisteredWorkload("fibonacci"), 20, 1'000'000'000));
    engine.Start();
    // Only worker 0 is waited for. The others may not have finished an iteration when the stop
    // comes, so the check below asks for five records from worker 0 and none from the rest.
    while (engine.Worker(0).Records().Published() < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.RequestStop();
    ASSERT_TRUE(engine.WaitFinished(60.0));
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        EXPECT_GE(engine.Worker(i).Records().Published(), i == 0 ? 5 : 0);
        EXPECT_LT(engine.Worker(i).Records().Published(), 1'000'000'000);
    }
}

// A run with no limit burns until it is stopped, and the stop is its end: its verdict judges what
// ran. The same stop cuts a run with a limit short, which makes it INCOMPLETE.
TEST(Engine, AStopEndsARunWithoutALimitAsPlanned)
{
    for (const std::optional<int64_t> iterations : {std::optional<int64_t>(), std::optional<int64_t>(1'000'000'000)}) {
        SCOPED_TRACE(iterations ? "a limit" : "no limit");
        TBurnEngine engine(Settings(RegisteredWorkload("fibonacci"), 20, iterations));
        engine.Start();
        // Every worker must have records before the stop, because a CPU without any iteration
        // would make even the run without a limit INCOMPLETE.
        for (size_t i = 0; i < engine.WorkerCount(); ++i)
            while (engine.Worker(i).Records().Published() < 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(engine.Finished()) << "nothing but the stop ends it";
        engine.RequestStop();
        ASSERT_TRUE(engine.WaitFinished(60.0));
        const TEngineResult result = ResultOf(engine);
        const TRunSummary summary = Summarise(result);
        // The same stop counts as early only when a limit was set, and only then are there CPUs
        // that fell short of it.
        EXPECT_EQ(result.StoppedEarly, iterations.has_value());
        EXPECT_EQ(summary.ShortCpus.empty(), !iterations.has_value());
        if (iterations) {
            EXPECT_EQ(VerdictLine(summary, result, {}), "Verdict: INCOMPLETE (the run was stopped early)");
        } else {
            // Timing differs from machine to machine, so either verdict will do; what must not
            // appear here is a failed or an incomplete run.
            EXPECT_TRUE(summary.Verdict == TVerdict::Pass || summary.Verdict == TVerdict::Unstable)
                << VerdictLine(summary, result, {});
        }
    }
}

TEST(Engine, ADurationEndsTheRunByItself)
{
    // With no iteration count, the 0.3 seconds are the only thing that ends this run.
    TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), 20, std::nullopt);
    settings.DurationSeconds = 0.3;
    TBurnEngine engine(settings);
    // Taken before the engine starts, so the measured time includes the whole run and cannot come
    // out shorter than the duration.
    const auto start = std::chrono::steady_clock::now();
    RunToTheEnd(engine);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    for (size_t i = 0; i < engine.WorkerCount(); ++i)
        EXPECT_GT(engine.Worker(i).Records().Published(), 0);
}

// One iteration as a stretch of time in nanoseconds. Worker is the index in the engine, not the
// CPU's number.
struct TSpan {
    int64_t From;
    int64_t To;
    size_t Worker;
};

// Every iteration of every worker, in the order they started.
std::vector<TSpan> IterationsByStart(const TBurnEngine& engine)
{
    std::vector<TSpan> spans;
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TRecordStore& records = engine.Worker(i).Records();
        // A worker without records adds no span, so the comparisons on the sorted list could not
        // notice that it is absent; it is reported here instead.
        EXPECT_GT(records.Published(), 0) << "CPU " << engine.Worker(i).Cpu() << " never had a turn";
        for (int64_t k = 0; k < records.Published(); ++k)
            spans.push_back({records[k].StartNs(), records[k].EndNs(), i});
    }
    // Merging all workers into one order by start makes each handover from one CPU to another a
    // pair of neighbours in the list.
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.From < b.From; });
    return spans;
}

// In turn mode no two CPUs ever burn at the same moment.
TEST(Engine, OneCpuAtATimeTakesTurns)
{
    TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), 20, std::nullopt);
    settings.OneAtATime = true;
    settings.CycleSeconds = 0.05;
    settings.DurationSeconds = 0.4;
    TBurnEngine engine(settings);
    RunToTheEnd(engine);
    const std::vector<TSpan> spans = IterationsByStart(engine);
    // Only neighbours from different workers need comparing: one worker's iterations follow one
    // another anyway. Equal times pass, as one span may start at the instant the other ends.
    for (size_t k = 1; k < spans.size(); ++k)
        if (spans[k].Worker != spans[k - 1].Worker) {
            EXPECT_GE(spans[k].From, spans[k - 1].To) << "two CPUs burnt at once";
        }
}

// Between one CPU's turn and the next CPU's, no CPU burns for the idle time; two rounds give
// every kind of change, the one from the last CPU back to the first included.
TEST(Engine, AnIdleTimePartsEveryTwoTurns)
{
    // With a single CPU no two neighbouring spans have different workers, so there would be no
    // change to measure.
    if (AllowedCpus().size() < 2)
        GTEST_SKIP() << "turns of one CPU follow one another unseen";
    TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), 20, std::nullopt);
    settings.Cpus = {AllowedCpus()[0], AllowedCpus()[1]};
    settings.OneAtATime = true;
    settings.CycleSeconds = 0.05;
    settings.IdleSeconds = 0.15;
    // Long enough for two full rounds: four turns of 0.05 seconds and the three idle times of 0.15
    // between them take 0.65 seconds, which leaves 0.1 to spare.
    settings.DurationSeconds = 0.75;
    TBurnEngine engine(settings);
    RunToTheEnd(engine);
    const std::vector<TSpan> spans = IterationsByStart(engine);
    int changes = 0;
    for (size_t k = 1; k < spans.size(); ++k)
        if (spans[k].Worker != spans[k - 1].Worker) {
            ++changes;
            // The gap runs from the end of one CPU's last iteration to the start of the next CPU's
            // first, and may fall short of the 150 milliseconds by 2 nanoseconds at most.
            EXPECT_GE(spans[k].From - spans[k - 1].To, 150'000'000 - 2) << "change " << changes;
        }
    // Without this the test would pass with no change of CPU at all, since the loop would then
    // have checked nothing.
    EXPECT_GE(changes, 3) << "two rounds of two turns";
}

// A CPU stopped by a wrong result gets no further turn.
TEST(Engine, ACpuThatFailedInItsTurnBurnsNoMore)
{
    // The fault strikes in the first CPU's iteration 2, so its count must still be 2 at the end,
    // however often the turn would have come round again in 0.3 seconds.
    const int faulty = AllowedCpus().front();
    TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), 20, std::nullopt);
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
    TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), 18, 5);
    settings.OneAtATime = true;
    TBurnEngine engine(settings);
    RunToTheEnd(engine);
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        // Has to hold before the next worker's pass through the loop reads record 4, the fifth and
        // last of this share.
        ASSERT_EQ(engine.Worker(i).Records().Published(), 5);
        if (i > 0) {
            // Comparing starts is enough for the order of the shares: a worker's first iteration
            // must begin after the last one of the worker before it has begun.
            EXPECT_GT(engine.Worker(i).Records()[0].StartNs(), engine.Worker(i - 1).Records()[4].StartNs());
        }
    }
}

// --- Work, limits and memory ---------------------------------------------------------------

std::string VerdictOf(const TBurnEngine& engine)
{
    // The verdict line needs both the summary and the result it was made from, so the result is
    // kept in a variable.
    const TEngineResult result = ResultOf(engine);
    return VerdictLine(Summarise(result), result, {});
}

// Limits under which some CPUs get no work. A count of 0 is a limit of no iterations, whereas an
// empty optional sets no limit.
struct TIdleCase {
    const char* Name;
    std::optional<int64_t> Iterations;
    std::optional<double> CycleSeconds;
    std::optional<double> DurationSeconds;
    // The CPUs from this one on do no iteration.
    size_t FirstIdle;
};

class IdleCpus : public ::testing::TestWithParam<TIdleCase> {};

// No run passes without work: a CPU that did no iteration makes it INCOMPLETE, and the verdict
// names that CPU.
TEST_P(IdleCpus, MakeTheRunIncompleteAndAreNamed)
{
    const TIdleCase& c = GetParam();
    const std::vector<int> cpus = AllowedCpus();
    // At least one idle CPU must exist, or there would be none for the verdict to name.
    if (cpus.size() <= c.FirstIdle)
        GTEST_SKIP() << "needs more than " << c.FirstIdle << " CPUs";
    TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), 20, c.Iterations);
    // A turn length and turn mode go together here: the case that gives no turn length lets all
    // CPUs run at once.
    settings.OneAtATime = c.CycleSeconds.has_value();
    settings.CycleSeconds = c.CycleSeconds;
    settings.DurationSeconds = c.DurationSeconds;
    TBurnEngine engine(settings);
    RunToTheEnd(engine);
    // Compared both ways: the CPUs from FirstIdle on must have no record, and the ones before it
    // must have at least one.
    for (size_t i = 0; i < engine.WorkerCount(); ++i)
        EXPECT_EQ(engine.Worker(i).Records().Published() == 0, i >= c.FirstIdle) << engine.Worker(i).Cpu();
    const std::vector<int> idle(cpus.begin() + static_cast<std::ptrdiff_t>(c.FirstIdle), cpus.end());
    EXPECT_EQ(VerdictOf(engine), "Verdict: INCOMPLETE (CPU " + FormatCpuList(idle) + " did no iteration)");
}

INSTANTIATE_TEST_SUITE_P(Table, IdleCpus,
                         ::testing::Values(TIdleCase{"NoIterations", 0, std::nullopt, std::nullopt, 0},
                                           TIdleCase{"ATurnLongerThanTheRun", std::nullopt, 30.0, 0.2, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A limit so far away that its end does not fit 64 bits of nanoseconds lies beyond the run's
// count of iterations, instead of wrapping round into the past and ending the run at once. The
// longest duration the tool takes wraps once the machine has been up for a day.
TEST(Engine, TimeLimitsBeyondWhatNanosecondsCountLeaveTheRunToItsIterations)
{
    // This is 9,223,286,400 seconds, about 85,637 short of what 64 bits of nanoseconds can count.
    // That is a little under a day, so adding it to a clock that has run for longer passes the
    // end.
    const double longest = 106751.0 * 86400.0;
    const struct {
        const char* Name;
        std::optional<double> CycleSeconds;
        std::optional<double> DurationSeconds;
    } cases[] = {
        {"the longest duration", std::nullopt, longest},
        {"a duration beyond", std::nullopt, 1e12},
        {"turns beyond", 1e12, std::nullopt},
        {"turns and duration beyond", 1e12, 1e12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), 18, 3);
        settings.OneAtATime = c.CycleSeconds.has_value();
        settings.CycleSeconds = c.CycleSeconds;
        settings.DurationSeconds = c.DurationSeconds;
        TBurnEngine engine(settings);
        RunToTheEnd(engine);
        // A limit that had wrapped into the past would end the run before its third iteration, so
        // the full count on each CPU shows that the iterations ended it.
        for (size_t i = 0; i < engine.WorkerCount(); ++i)
            EXPECT_EQ(engine.Worker(i).Records().Published(), 3) << engine.Worker(i).Cpu();
    }
}

// A CPU whose store holds its most ends there and says why: the run is INCOMPLETE, and every
// record it kept is there, across the chunks its store grew by.
TEST(Engine, ACpuWhoseStoreIsFullEndsEarlyAndSaysWhy)
{
    TEngineSettings settings = Settings(RegisteredWorkload("fibonacci"), 10, std::nullopt);
    // The duration is only a backstop: iterations this small should fill the store long before a
    // minute is over.
    settings.DurationSeconds = 60.0;
    settings.RecordLimit = 3000;
    TBurnEngine engine(settings);
    RunToTheEnd(engine);
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TWorker& worker = engine.Worker(i);
        EXPECT_EQ(worker.Failure(),
                  "its record store is full at 3000 iterations, the most a CPU keeps (a larger n "
                  "gives fewer, longer iterations)");
        ASSERT_EQ(worker.Records().Published(), 3000);
        // A record lost, repeated or misplaced where one chunk ends and the next begins would
        // break the strictly rising starts.
        for (int64_t k = 1; k < 3000; ++k)
            ASSERT_GT(worker.Records()[k].StartNs(), worker.Records()[k - 1].StartNs()) << k;
    }
    const TEngineResult result = ResultOf(engine);
    const TRunSummary summary = Summarise(result);
    EXPECT_EQ(summary.Verdict, TVerdict::Incomplete);
    EXPECT_EQ(VerdictLine(summary, result, {}),
              "Verdict: INCOMPLETE (CPU " + FormatCpuList(AllowedCpus()) + " ended early)");
    // The verdict line says only that the CPUs ended early; the reason taken from the worker's
    // failure appears in the longer summary text.
    EXPECT_NE(EngineSummaryText(result, summary, {}).find("ended early: its record store is full"), std::string::npos);
}

// Records stay where they were written while the store grows, and a view taken before reads them
// still.
TEST(RecordStore, GrowsInChunksUpToItsLimitWithoutMovingARecord)
{
    // A new store takes its first record without a call to Grow. The view is taken while it holds
    // just that one, to be compared after all the growing.
    TRecordStore store(5000);
    store.Append({0, 0.0, 0.0, false});
    const TRecords early = store.View();
    for (int64_t k = 1; k < 5000; ++k) {
        // Room is checked before each Append, and a Grow that is refused ends the test there
        // instead of appending to a full store.
        if (!store.HasRoom()) {
            ASSERT_TRUE(store.Grow()) << k;
        }
        // The start is twice the index and the wall time the index itself, so a record read from
        // the wrong place, or with its fields mixed up, does not match.
        store.Append({2 * k, static_cast<double>(k), 0.0, k % 3 == 0});
    }
    EXPECT_FALSE(store.HasRoom());
    EXPECT_FALSE(store.Grow()) << "beyond its limit";
    const TRecords all = store.View();
    ASSERT_EQ(all.size(), 5000u);
    // The same address before and after shows that the first record did not move, and the early
    // view still counts one record although the store now holds 5000.
    EXPECT_EQ(&all[0], &early[0]);
    EXPECT_EQ(early.size(), 1u);
    int64_t k = 0;
    for (const TIterationRecord& record : all) {
        ASSERT_EQ(record.WallSeconds, static_cast<double>(k));
        ASSERT_EQ(record.StartNs(), 2 * k);
        // Index 0 is divisible by 3 as well, but that record was appended before the loop and
        // marked right, hence the extra condition.
        ASSERT_EQ(record.Wrong(), k % 3 == 0 && k > 0);
        ++k;
    }
    // A view can be cut to the first records: of 1500, the last has index 1499 and so that wall
    // time.
    EXPECT_EQ(store.View(1500).back().WallSeconds, 1499.0);
}

// Runs one iteration and takes its answer. The corruption has to come between the two, since it
// changes the last result and the answer is made from that.
TExpectedAnswer AnswerOf(TBurnRun& burn, const TWorkload& workload, int32_t n, bool corrupt)
{
    burn.RunIteration(workload, n);
    if (corrupt)
        burn.CorruptLastResult();
    return TExpectedAnswer::OfLastIteration(burn);
}

// The answer most passes gave leads; a tie has no leader, whatever the order of the votes.
TEST(Engine, TheLeadingAnswerIsTheOneMostPassesGaveAndATieHasNone)
{
    TStopWatch watch;
    TBurnRun burn(watch);
    burn.Begin();
    // Three answers that differ: b is a with its result corrupted, and c comes from another n.
    const TExpectedAnswer a = AnswerOf(burn, RegisteredWorkload("fibonacci"), 10, false);
    const TExpectedAnswer b = AnswerOf(burn, RegisteredWorkload("fibonacci"), 10, true);
    const TExpectedAnswer c = AnswerOf(burn, RegisteredWorkload("fibonacci"), 11, false);
    // The leader is given as the position of the first vote for the winning answer, so {b, a, a}
    // gives 1. More votes than any other answer are enough, without a majority: in {c, a, b, c}
    // two of four win. In {a, a, b, b, c} the two at the top tie and nobody leads.
    const struct {
        std::vector<TExpectedAnswer> Votes;
        std::optional<size_t> Leader;
    } cases[] = {
        {{}, std::nullopt}, {{a}, 0},       {{a, b}, std::nullopt},    {{b, a}, std::nullopt},
        {{b, a, a}, 1},     {{a, b, b}, 1}, {{a, b, c}, std::nullopt}, {{a, a, b, b, c}, std::nullopt},
        {{c, a, b, c}, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(LeadingAnswer(cases[i].Votes), cases[i].Leader) << "case " << i;
}

class WrongReferencePass : public ::testing::TestWithParam<size_t> {};

// Whether the error is a disagreement nothing here could settle.
bool Unsettled(const TResultError& error)
{
    // An error without a disagreement was found against a known answer and so counts as settled.
    return error.Disagreement && error.Disagreement->SettledBy.empty();
}

// A CPU that is always wrong never gives the answer others are checked against: it is named, with
// the right answer expected where another core can tell, and beside the CPU it disagrees with where
// nothing can; no CPU that burns is checked against its answer, and software is never blamed.
TEST_P(WrongReferencePass, IsNamedAndNeverTheAnswer)
{
    const size_t count = GetParam();
    if (AllowedCpus().size() < count)
        GTEST_SKIP() << "needs " << count << " CPUs";
    TEngineSettings settings = Settings(RegisteredWorkload("whetstone"), 20, 4);
    // Keeps only the first CPUs of the list. The check above makes sure this shortens it, because
    // a longer size would fill it with CPU number 0.
    settings.Cpus.resize(count);
    const int faulty = settings.Cpus.back();
    TBurnEngine engine(settings, TInjectedFault{faulty, 0, {}});
    RunToTheEnd(engine);
    TStopWatch watch;
    TBurnRun burn(watch);
    burn.Begin();
    // The reference for this test is computed here, by a run without a fault and with the same
    // workload and n as the settings, so it does not depend on the engine's own choice of answer.
    const TExpectedAnswer right = AnswerOf(burn, RegisteredWorkload("whetstone"), 20, false);
    // When nothing could settle the disagreement the engine may end without an expected answer; if
    // it has one, it must be the right one.
    if (engine.ExpectedKnown()) {
        EXPECT_TRUE(engine.Expected().SameAs(right));
    }
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TWorker& worker = engine.Worker(i);
        SCOPED_TRACE("CPU " + std::to_string(worker.Cpu()));
        if (worker.Cpu() != faulty) {
            // A healthy CPU may carry an error only as a party to an unsettled disagreement;
            // otherwise it must have finished all 4 iterations.
            if (worker.ErrorCount() > 0)
                EXPECT_TRUE(Unsettled(worker.Error(0)));
            else
                EXPECT_EQ(worker.Records().Published(), 4);
            continue;
        }
        ASSERT_GE(worker.ErrorCount(), 1);
        const TResultError& error = worker.Error(0);
        EXPECT_NE(error.Mismatch.Actual, error.Mismatch.Expected);
        // An unsettled error has no right answer to show, so the faulty CPU must come first among
        // those that disagree. A settled one must show the value from the last entry of the right
        // answer's digests.
        if (Unsettled(error))
            EXPECT_EQ(error.Disagreement->Cpus.front(), faulty);
        else
            EXPECT_EQ(error.Mismatch.Expected, right.Digests().back().second);
    }
    const TEngineResult result = ResultOf(engine);
    const TRunSummary summary = Summarise(result);
    EXPECT_EQ(summary.Verdict, TVerdict::Fail);
    // The scope is optional and is dereferenced on the next line, so the test has to end here if
    // it is empty.
    ASSERT_TRUE(summary.Scope);
    // This holds for the run on one CPU too: although the only CPU burning is wrong, the fault
    // must not be put down to every CPU.
    EXPECT_NE(summary.Scope->Scope, TFaultScope::Every);
}

INSTANTIATE_TEST_SUITE_P(Table, WrongReferencePass, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "OneCpu" : "TwoCpus"; });

} // namespace
