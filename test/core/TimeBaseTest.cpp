#include <gtest/gtest.h>

#include "FakeClocks.h"
#include "burn/Engine.h"
#include "burn/Workloads.h"
#include "platform/Cpus.h"
#include "timing/TALMO_Common.h"

using namespace vornex;

namespace {

// A performance counter at 3 MHz that started long before the monotonic clock did: nothing
// may treat its readings as nanoseconds of the monotonic clock.
class TForeignCounter final : public TPlatformClocks {
public:
    static constexpr int64_t Hz = 3'000'000;
    static constexpr int64_t Offset = 987'654'321'987'654;

    bool QueryPerformanceFrequency(int64_t& frequency) override
    {
        frequency = Hz;
        return true;
    }
    int64_t QueryPerformanceCounter() override { return Offset + MonotonicNs() / 1000 * (Hz / 1'000'000); }
    uint32_t GetTickCount() override { return 0; }
    int64_t ReadTimeStampCounter() override { return 0; }
    int64_t NowMilliseconds() override { return 0; }
    void RaisePriority() override {}
    void RestorePriority() override {}
};

TEST(TimeBase, TheStopwatchConvertsItsReadingsThroughItsFrequency)
{
    TFakeClocks clocks;
    clocks.Frequency = 4000;
    clocks.Counter = {10'000};
    clocks.Monotonic = {7'000'000'000};
    TStopWatch watch(clocks);
    watch.LinkToMonotonic();
    EXPECT_EQ(watch.MonotonicNsAt(10'000), 7'000'000'000);
    EXPECT_EQ(watch.MonotonicNsAt(14'000), 8'000'000'000);
    EXPECT_EQ(watch.MonotonicNsAt(9'999), 6'999'750'000);
}

// Records, the duration's deadline and anyone reading the monotonic clock agree, whatever
// counter the workers' stopwatches read.
TEST(TimeBase, AnEngineOnAForeignCounterKeepsItsRecordsAndDeadlineOnTheMonotonicClock)
{
    TForeignCounter clocks;
    TEngineSettings settings;
    settings.Workload = &RegisteredWorkload("fibonacci");
    settings.N = 20;
    settings.Cpus = {AllowedCpus().front()};
    settings.DurationSeconds = 0.3;
    TBurnEngine engine(settings, std::nullopt, clocks);
    const int64_t before = MonotonicNs();
    engine.Start();
    ASSERT_TRUE(engine.WaitFinished(60.0));
    const int64_t after = MonotonicNs();
    const TRecordStore& records = engine.Worker(0).Records();
    ASSERT_GT(records.Published(), 1);
    for (int64_t k = 0; k < records.Published(); ++k) {
        EXPECT_GE(records[k].StartNs(), before);
        EXPECT_LE(records[k].EndNs(), after);
    }
    // The counter's resolution (333 ns) and the link between the clocks leave a microsecond or two.
    const int64_t tolerance = 10'000;
    EXPECT_GE(records[records.Published() - 1].EndNs(), before + 300'000'000 - tolerance);
}

} // namespace
