#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "burn/BurnSession.h"
#include "burn/Workloads.h"
#include "platform/Cpus.h"
#include "report/EngineReport.h"

using namespace vornex;

namespace {

const std::string Desktop = VORNEX_TEST_DATA "/sysfs/desktop";
const std::string NoSensors = VORNEX_TEST_DATA "/sysfs/vm";

TEngineSettings Fibonacci(const std::string& sysfsRoot, double minStabilityPct)
{
    TEngineSettings settings;
    settings.Workload = &RegisteredWorkload("fibonacci");
    settings.N = 24;
    settings.Cpus = AllowedCpus();
    settings.Iterations = 40;
    settings.SysfsRoot = sysfsRoot;
    settings.MinStabilityPct = minStabilityPct;
    // A CPU slowed by the machine's other work would turn a strict run's verdict, which these
    // tests do not judge.
    settings.SlowPct = 1e9;
    settings.SampleRate = MaxSampleRate;
    return settings;
}

struct TTaken {
    int64_t Done = 0;
    // Some iteration's sensors were not yet known when its record was.
    bool SensorsLagged = false;
};

// Takes news until the run is over, checking on the way that every record is reported once.
TTaken TakeUntilOver(TBurnSession& session)
{
    TTaken taken;
    std::vector<int64_t> records(session.CpuCount(), 0);
    std::vector<int64_t> sensors(session.CpuCount(), 0);
    int64_t& done = taken.Done;
    for (bool over = false; !over;) {
        session.WaitOver(0.002);
        const TSessionNews& news = session.Take();
        over = news.Over;
        for (size_t i = 0; i < news.Cpus.size(); ++i) {
            EXPECT_EQ(news.Cpus[i].Records.From, records[i]);
            EXPECT_EQ(news.Cpus[i].Sensors.From, sensors[i]);
            EXPECT_LE(news.Cpus[i].Sensors.To, news.Cpus[i].Records.To);
            taken.SensorsLagged = taken.SensorsLagged || news.Cpus[i].Sensors.To < news.Cpus[i].Records.To;
            done += news.Cpus[i].Records.To - records[i];
            records[i] = news.Cpus[i].Records.To;
            sensors[i] = news.Cpus[i].Sensors.To;
        }
        EXPECT_EQ(news.Done, done);
        EXPECT_EQ(news.Overall.Done, done);
    }
    return taken;
}

TEST(BurnSession, NewsReportEveryRecordOnceAndSensorsOnlyOnceASampleCoversThem)
{
    TBurnSession session(Fibonacci(Desktop, 0.0));
    ASSERT_TRUE(session.Sampled());
    session.Start();
    const TTaken taken = TakeUntilOver(session);
    EXPECT_EQ(taken.Done, 40 * static_cast<int64_t>(session.CpuCount()));
    EXPECT_TRUE(taken.SensorsLagged) << "the sensors of the last iterations wait for the last sample";
    const TRunOutcome outcome = session.Finish();
    const TSessionNews& last = session.Take();
    for (size_t i = 0; i < session.CpuCount(); ++i) {
        EXPECT_EQ(last.Cpus[i].Sensors.To, 40) << "after the last sample every iteration's sensors are known";
        ASSERT_EQ(outcome.Result.Cpus[i].Sensors.size(), 40u);
        EXPECT_TRUE(outcome.Result.Cpus[i].Sensors.back().ClockMHz);
        EXPECT_TRUE(outcome.Result.Cpus[i].SensorSpread);
    }
    EXPECT_EQ(outcome.Summary.Verdict, TVerdict::Pass);
}

// The verdict is judged by the minimum that travels in the settings, and a machine with
// nothing to read is not sampled.
TEST(BurnSession, TheRunsOwnMinimumStabilityJudgesIt)
{
    TBurnSession session(Fibonacci(NoSensors, 100.0));
    EXPECT_FALSE(session.Sampled());
    session.Start();
    TakeUntilOver(session);
    const TRunOutcome outcome = session.Finish();
    EXPECT_EQ(outcome.Result.Settings.MinStabilityPct, 100.0);
    EXPECT_TRUE(outcome.Result.Cpus.front().Sensors.empty());
    EXPECT_EQ(outcome.Summary.Verdict, outcome.Summary.StabilityPct < 100.0 ? TVerdict::Unstable : TVerdict::Pass);
}

// The fixture's row with one CPU's count changed; the row keeps the kernel's layout.
std::string WithCount(std::string text, const std::string& row, size_t column, int64_t count)
{
    const size_t start = text.find(row + ":") + row.size() + 2 + column * 11;
    const std::string cell = std::to_string(count);
    text.replace(start, 10, std::string(10 - cell.size(), ' ') + cell);
    return text;
}

struct TSignalCase {
    const char* Name;
    // A row of the interrupts or an EDAC file, and the column or controller that rises.
    std::string Row;
    size_t Column;
    int64_t Count;
    bool Strict;
    TVerdict Verdict;
    const char* Reason;
};

// Replaced whole, as the kernel's files read: a reading never sees half a file.
void Rewrite(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::path fresh = path;
    fresh += ".new";
    std::ofstream(fresh) << text;
    std::filesystem::rename(fresh, path);
}

// The counters rise while the workers burn; the watcher's last reading, when the session
// finishes, sees every rise that happened before.
TEST(BurnSession, ARiseOfTheMachinesErrorCountersDuringTheRunWeighsInItsVerdict)
{
    const std::vector<int> cpus = AllowedCpus();
    ASSERT_TRUE(std::find(cpus.begin(), cpus.end(), 0) != cpus.end()) << "the fixture's CPU 0 must be tested";
    const std::string interrupts = ReadFile(VORNEX_TEST_DATA "/machine-signals/intel/interrupts");
    // Column 2 of the fixture is CPU 3, which the run does not test unless the machine has it.
    const bool cpu3Tested = std::find(cpus.begin(), cpus.end(), 3) != cpus.end();
    const TSignalCase cases[] = {
        {"threshold on a tested CPU", "THR", 0, 1, false, TVerdict::Unstable,
         "1 corrected hardware error: THR on CPU 0"},
        {"the same, strict", "THR", 0, 1, true, TVerdict::Fail, "THR on CPU 0, which a strict run fails"},
        {"machine check anywhere", "MCE", 2, 1, false, TVerdict::Fail, "1 uncorrected hardware error: MCE on CPU 3"},
        {"thermal event", "TRM", 0, 4, true, TVerdict::Pass, "(stability"},
        {"uncorrected memory", "mc1/ue_count", 1, 1, false, TVerdict::Fail, "EDAC UE on memory controller 1"},
        {"corrected memory", "mc0/ce_count", 0, 8, false, TVerdict::Unstable,
         "1 corrected hardware error: EDAC CE on memory controller 0"},
    };
    if (!cpu3Tested) {
        // A corrected error on a CPU the run did not burn is told, not judged.
        TTempDir root("burn-session-untested");
        std::ofstream(root.File("interrupts")) << interrupts;
        TEngineSettings settings = Fibonacci(NoSensors, 0.0);
        settings.Iterations = 20;
        settings.ProcRoot = root.Path().string();
        TBurnSession session(settings);
        session.Start();
        Rewrite(root.File("interrupts"), WithCount(interrupts, "THR", 2, 9));
        TakeUntilOver(session);
        const TRunOutcome outcome = session.Finish();
        ASSERT_EQ(outcome.Result.MachineSignals->Events.size(), 1u);
        EXPECT_EQ(outcome.Result.MachineSignals->Events[0].Unit, 3);
        EXPECT_EQ(outcome.Summary.Verdict, TVerdict::Pass);
    }
    for (const TSignalCase& signal : cases) {
        SCOPED_TRACE(signal.Name);
        TTempDir root("burn-session-signals");
        std::ofstream(root.File("interrupts")) << interrupts;
        for (const char* tree : {VORNEX_TEST_DATA "/sysfs/vm", VORNEX_TEST_DATA "/machine-signals/edac"})
            std::filesystem::copy(tree, root.Path() / "sys", std::filesystem::copy_options::recursive);
        TEngineSettings settings = Fibonacci(NoSensors, 0.0);
        settings.Iterations = 20;
        settings.ProcRoot = root.Path().string();
        settings.SysfsRoot = (root.Path() / "sys").string();
        settings.Strict = signal.Strict;
        TBurnSession session(settings);
        session.Start();
        if (signal.Row.starts_with("mc"))
            Rewrite(root.Path() / "sys/devices/system/edac/mc" / signal.Row, std::to_string(signal.Count) + "\n");
        else
            Rewrite(root.File("interrupts"), WithCount(interrupts, signal.Row, signal.Column, signal.Count));
        TakeUntilOver(session);
        const TRunOutcome outcome = session.Finish();
        ASSERT_TRUE(outcome.Result.MachineSignals);
        EXPECT_EQ(outcome.Result.MachineSignals->Events.size(), 1u);
        EXPECT_EQ(outcome.Summary.Verdict, signal.Verdict);
        const std::string verdict = VerdictLine(outcome.Summary, outcome.Result, {});
        EXPECT_NE(verdict.find(signal.Reason), std::string::npos) << verdict;
    }
}

} // namespace
