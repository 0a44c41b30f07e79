/*
 * Checks when a finished run calls a CPU slow, which causes it gives, and how the text, the JSON
 * and the verdict tell it. No workload is executed: RunOf builds a TEngineResult out of a few
 * figures per CPU, Summarise compares the CPUs and decides the verdict, and the report functions
 * word the result. Settings such as SlowPct and Strict travel inside the result, so they take
 * effect when Summarise is called, not when the text is made.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "burn/EngineResult.h"
#include "burn/Workloads.h"
#include "platform/MachineInfo.h"
#include "report/EngineReport.h"

using namespace vornex;

namespace {

// With ten iterations, each preempted one adds 10 % to a CPU's share, so 5 of them read as 50 % in
// the report.
constexpr int Iterations = 10;

// One CPU of a finished run: every iteration takes `median` seconds, the first `preempted` of them
// with half that in CPU time.
struct TCpuFixture {
    // The code path the CPU ran. CPUs are compared only with others of the same Variant.
    std::string Variant;
    double Median = 0.0;
    int Preempted = 0;
    // Empty means that no clock was read, so the clock can't be named as a cause.
    std::optional<double> ClockMHz = std::nullopt;
    bool Throttled = false;
};

// CPU numbers follow the order of the fixtures, starting from 0, so a test's expected index is
// both the position and the CPU number.
TEngineResult RunOf(const std::vector<TCpuFixture>& cpus, double slowPct = DefaultSlowPct)
{
    TEngineResult result;
    result.Settings.Workload = &RegisteredWorkload("fibonacci");
    result.Settings.N = 20;
    result.Settings.Iterations = Iterations;
    result.Settings.SlowPct = slowPct;
    // Sized once, before any record is added, so that element i exists when the loop fills it and
    // isn't moved by later growth.
    result.OwnedRecords.resize(cpus.size());
    for (size_t i = 0; i < cpus.size(); ++i) {
        const TCpuFixture& fixture = cpus[i];
        result.Settings.Cpus.push_back(static_cast<int>(i));
        TCpuResult cpu{static_cast<int>(i), static_cast<int>(i), 0, {}, {}, 0, ""};
        cpu.Variant = fixture.Variant;
        // A median of 0 adds no records, which stands for a CPU that finished no iteration.
        for (int k = 0; k < Iterations && fixture.Median > 0.0; ++k) {
            // Half the CPU time means that wall time is 100 % above it, which is far over the 5 %
            // from which an iteration counts as preempted.
            const double cpuSeconds = k < fixture.Preempted ? fixture.Median / 2 : fixture.Median;
            result.OwnedRecords[i].emplace_back(int64_t{k} * 1'000'000'000, fixture.Median, cpuSeconds, false);
            // One sensor entry goes with each record. Throttling is set on the first alone, which
            // is why the report says "throttled in 1 iteration".
            cpu.Sensors.push_back({fixture.ClockMHz, std::nullopt, std::nullopt, fixture.Throttled && k == 0});
        }
        // Must follow the loop above, when the CPU's records are complete.
        cpu.Records = result.OwnedRecords[i];
        result.Cpus.push_back(std::move(cpu));
    }
    return result;
}

// One run and what must be found in it. Each case expects at most one slow CPU; AbovePct and
// Causes are looked at only for that one.
struct TSlowCase {
    const char* Name;
    std::vector<TCpuFixture> Cpus;
    double SlowPct;
    // The slow CPU, how far above its peers and why; nothing when none is.
    std::optional<size_t> Slow;
    // Measured against the median of the other CPUs: 3.16 / 2.27 = 1.392, so 39.2 %. Had the slow
    // CPU counted among its own peers, the median would be 2.715 and the figure 16.4 %.
    double AbovePct;
    std::vector<TSlowCause> Causes;
};

TEST(SlowCpus, ACpuIsSlowOnlyAgainstPeersOfItsCodePathAndTheFiguresTellWhy)
{
    using enum TSlowCause;
    // The clock cases sit on both sides of the 5 % allowance: 2900 against 3000 MHz is 3.3 % lower
    // and no cause, 2000 is 33 % lower and is one. A single preempted iteration of ten is already
    // enough for a cause. A CPU with no peers, or whose peer has no iterations, is never slow
    // here, however long it takes.
    const TSlowCase cases[] = {
        {"two CPUs: the slower against the faster", {{"", 3.16e-3, 10}, {"", 2.27e-3}}, 10.0, 0, 39.2, {Preempted}},
        {"within the allowance", {{"", 1.05}, {"", 1.0}}, 10.0, std::nullopt, 0.0, {}},
        {"a larger allowance", {{"", 1.5}, {"", 1.0}}, 60.0, std::nullopt, 0.0, {}},
        {"faster than its peers is not slow", {{"", 0.5}, {"", 1.0}, {"", 1.0}}, 10.0, std::nullopt, 0.0, {}},
        {"each code path on its own",
         {{"avx2", 1.0}, {"avx2", 1.0}, {"sse2", 2.0}, {"sse2", 2.0}},
         10.0,
         std::nullopt,
         0.0,
         {}},
        {"a code path of one CPU has no peers", {{"avx2", 1.0}, {"sse2", 5.0}}, 10.0, std::nullopt, 0.0, {}},
        {"a CPU without iterations is no peer", {{"", 1.5}, {"", 0.0}}, 10.0, std::nullopt, 0.0, {}},
        {"one of three slow", {{"", 1.0}, {"", 1.5}, {"", 1.0}}, 10.0, 1, 50.0, {}},
        {"a tenth preempted is a cause", {{"", 1.5, 1}, {"", 1.0}}, 10.0, 0, 50.0, {Preempted}},
        {"a lower clock",
         {{"", 1.5, 0, 2000.0}, {"", 1.0, 0, 3000.0}, {"", 1.0, 0, 3000.0}},
         10.0,
         0,
         50.0,
         {LowerClock}},
        {"a clock within 5 % is none", {{"", 1.5, 0, 2900.0}, {"", 1.0, 0, 3000.0}}, 10.0, 0, 50.0, {}},
        {"throttled", {{"", 1.5, 0, std::nullopt, true}, {"", 1.0}}, 10.0, 0, 50.0, {Throttled}},
        {"every cause at once",
         {{"", 2.0, 5, 1000.0, true}, {"", 1.0, 0, 3000.0}},
         10.0,
         0,
         100.0,
         {Preempted, LowerClock, Throttled}},
    };
    for (const TSlowCase& slowCase : cases) {
        SCOPED_TRACE(slowCase.Name);
        const TRunSummary summary = Summarise(RunOf(slowCase.Cpus, slowCase.SlowPct));
        ASSERT_EQ(summary.Slow.size(), slowCase.Cpus.size());
        for (size_t i = 0; i < summary.Slow.size(); ++i) {
            SCOPED_TRACE("CPU " + std::to_string(i));
            // An empty Slow is unequal to every index, so in those cases no CPU may be marked. The
            // assertion also guards the dereference below.
            ASSERT_EQ(summary.Slow[i].has_value(), slowCase.Slow == i);
            if (!summary.Slow[i])
                continue;
            // The expected figures are rounded to one decimal, hence a tolerance of 0.05.
            EXPECT_NEAR(summary.Slow[i]->AbovePeersPct, slowCase.AbovePct, 0.05);
            EXPECT_EQ(summary.Slow[i]->Causes, slowCase.Causes);
        }
        // The case with a CPU without iterations has an idle CPU and is therefore incomplete. The
        // others must pass, slow CPU or not.
        EXPECT_EQ(summary.Verdict, summary.IdleCpus.empty() ? TVerdict::Pass : TVerdict::Incomplete)
            << "a slow CPU alone never fails a run";
    }
}

TEST(SlowCpus, EveryOutputNamesTheSlowCpuAndOnlyAStrictRunIsUnstableForIt)
{
    // Uses the default allowance, which the JSON must show as 10.0.
    TEngineResult result = RunOf({{"", 3.16e-3, 10}, {"", 2.27e-3}});
    const TRunSummary summary = Summarise(result);
    const std::string text = EngineSummaryText(result, summary, {});
    const std::string slowLine
        = "CPU 0 is slow: 39.2 % above its peers' median (preempted in 100 % of its iterations)\n";
    ASSERT_NE(text.find(slowLine), std::string::npos) << text;
    // Compares positions in the text: the table's heading has to come before the slow line.
    EXPECT_LT(text.find(" cpu core"), text.find(slowLine)) << "after the table of the CPUs";
    EXPECT_EQ(text.find("CPU 1 is slow"), std::string::npos);
    EXPECT_EQ(VerdictLine(summary, result, {}), "Verdict: PASS (stability 100.0 %)");

    const nlohmann::json json = nlohmann::json::parse(EngineJson(result, summary, TMachineInfo{}));
    EXPECT_EQ(json["settings"]["slow_pct"], 10.0);
    EXPECT_NEAR(json["cpus"][0]["slow"]["above_peers_pct"].get<double>(), 39.2, 0.05);
    EXPECT_EQ(json["cpus"][0]["slow"]["causes"], nlohmann::json::array({"preempted"}));
    // A CPU that isn't slow has a null here instead of an object.
    EXPECT_TRUE(json["cpus"][1]["slow"].is_null());

    // Strict is a setting of the result, so the summary has to be made again. The one above keeps
    // its Pass.
    result.Settings.Strict = true;
    const TRunSummary strict = Summarise(result);
    EXPECT_EQ(strict.Verdict, TVerdict::Unstable);
    EXPECT_EQ(VerdictLine(strict, result, {}), "Verdict: UNSTABLE (CPU 0 is 39.2 % slower than its peers)");
}

TEST(SlowCpus, TheLineTellsEachCauseOrThatNoneIsKnown)
{
    // All three causes at once fix their order and separators: 5 of 10 iterations are 50 %, and
    // 2.0 s against 1.0 s is 100.0 % above.
    const TEngineResult every = RunOf({{"", 2.0, 5, 1000.0, true}, {"", 1.0, 0, 3000.0}});
    EXPECT_EQ(SlowCpuLine(0, *Summarise(every).Slow[0], {}),
              "CPU 0 is slow: 100.0 % above its peers' median (preempted in 50 % of its iterations; clock 1,000 MHz "
              "against its peers' 3,000 MHz; throttled in 1 iteration)");
    // Here the slow CPU is the second, and its fixture gives no clock, preemption or throttling,
    // so there is nothing to name.
    const TEngineResult unknown = RunOf({{"", 1.0}, {"", 1.5}});
    EXPECT_EQ(SlowCpuLine(1, *Summarise(unknown).Slow[1], {}),
              "CPU 1 is slow: 50.0 % above its peers' median (cause unknown)");
}

} // namespace
