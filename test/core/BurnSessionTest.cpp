#include <gtest/gtest.h>

#include "burn/BurnSession.h"
#include "burn/workloads/FibonacciWorkload.h"
#include "platform/Cpus.h"

using namespace vornex;

namespace {

const std::string Desktop = VORNEX_TEST_DATA "/sysfs/desktop";
const std::string NoSensors = VORNEX_TEST_DATA "/sysfs/vm";

TEngineSettings Fibonacci(const std::string& sysfsRoot, double minStabilityPct)
{
    TEngineSettings settings;
    settings.Workload = &FibonacciWorkload;
    settings.N = 24;
    settings.Cpus = AllowedCpus();
    settings.Iterations = 40;
    settings.SysfsRoot = sysfsRoot;
    settings.MinStabilityPct = minStabilityPct;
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

} // namespace
