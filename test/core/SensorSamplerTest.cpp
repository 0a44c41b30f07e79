/*
 * Checks how sensor readings are stored, scheduled and sampled. The store tests fill a snapshot
 * from a sysfs tree in the test data or by hand and append it with chosen times, so derived
 * figures such as power can be compared exactly. The schedule test checks which sample numbers
 * read every sensor. The sampler tests then run the real thread, first over a fixed tree and last
 * over this machine, and read the store once enough samples are published.
 */
#include "burn/SensorSampler.h"
#include "burn/SensorStats.h"
#include "common/Exceptions.h"
#include "platform/Cpus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>

using namespace vornex;

namespace {

using namespace std::chrono_literals;

const std::string Fixtures = VORNEX_TEST_DATA "/sysfs/";

// Sample times are compared with this value directly, so both must count nanoseconds of the steady
// clock.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits at most ten seconds for the sampler to have published `count` samples.
bool WaitForSamples(const TSensorSampler& sampler, int64_t count)
{
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (sampler.Samples().Published() < count && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    // Counted afresh, so a sample published just as the time ran out still counts, and a timeout
    // returns false.
    return sampler.Samples().Published() >= count;
}

TEST(SensorSamples, PackagePowerFromTheEnergyCounterAcrossItsWrap)
{
    const TSensorMap map = TSensorMap::Discover(Fixtures + "desktop");
    ASSERT_EQ(map.EnergyZones().size(), 1u);
    // The first case is placed 2 J below this limit, so another range in the fixture would move
    // the wrap.
    ASSERT_EQ(map.EnergyZones()[0].MaxRangeUj, 262143328850);
    TSensorSamples samples(map, 16);
    TSensorSnapshot snapshot = map.NewSnapshot();
    const TSensorStatus ok = TSensorStatus::Ok;
    // Energy is in microjoules. From 0 to 100 ms the counter passes its end: 2,000,000 + 3,000,000
    // is 5 J, and 5 J in 0.1 s is 50 W. A denied reading costs two figures, its own and the next
    // one's, as both need it. The last case uses nothing for a whole second, which is a known 0 W
    // and not an unknown one.
    const struct {
        int64_t TimeMs;
        TReading Energy;
        std::optional<double> Watts;
    } cases[] = {
        {0, {262143328850 - 2000000, ok}, {}}, // nothing before it
        {100, {3000000, ok}, 50.0}, // 2 J to the end of the range, 3 J after it
        {200, {8000000, ok}, 50.0},
        {300, {0, TSensorStatus::PermissionDenied}, {}},
        {400, {13000000, ok}, {}}, // the sample before says nothing
        {500, {15000000, ok}, 20.0},
        {1500, {15000000, ok}, 0.0},
    };
    // The cases depend on their order, since each power is taken against the sample appended
    // before it.
    for (const auto& c : cases) {
        snapshot.Energies[0] = c.Energy;
        ASSERT_TRUE(samples.Append(c.TimeMs * 1'000'000, snapshot));
        const int64_t index = samples.Published() - 1;
        EXPECT_EQ(samples.ZoneWatts(index, 0), c.Watts) << "at " << c.TimeMs << " ms";
        EXPECT_EQ(samples.CpuSample(index, 2).PackageWatts, c.Watts) << "at " << c.TimeMs << " ms";
    }
}

TEST(SensorSamples, RefuseASampleBeyondTheirCapacity)
{
    const TSensorMap map = TSensorMap::Discover(Fixtures + "sbc");
    TSensorSamples samples(map, 2);
    TSensorSnapshot snapshot = map.NewSnapshot();
    map.Read(snapshot);
    EXPECT_TRUE(samples.Append(1, snapshot));
    EXPECT_TRUE(samples.Append(2, snapshot));
    // A refused sample must leave the count and the stored times as they were.
    EXPECT_FALSE(samples.Append(3, snapshot));
    EXPECT_EQ(samples.Published(), 2);
    EXPECT_EQ(samples.TimeNs(1), 2);
}

// A sample of the clocks alone keeps nothing of the slow sensors, not even what an earlier read
// left in the snapshot, and waits unseen for the next sample that reads every sensor, or for
// the store to fill.
TEST(SensorSamples, ASampleOfTheClocksAloneKnowsNothingElseAndWaitsForAFullOne)
{
    const TSensorMap map = TSensorMap::Discover(Fixtures + "desktop");
    TSensorSamples samples(map, 4);
    TSensorSnapshot snapshot = map.NewSnapshot();
    // Samples are looked up by the CPU's slot in the map, not by its number.
    const size_t slot = *map.SlotOf(3);
    const TSensorSet sets[] = {TSensorSet::All, TSensorSet::Clocks, TSensorSet::Clocks, TSensorSet::All};
    // The full sample at index 0 is seen at once, the two of the clocks alone are held back, and
    // the full one at index 3 releases all three together.
    const int64_t published[] = {1, 1, 1, 4};
    for (int64_t index = 0; index < 4; ++index) {
        map.Read(snapshot, sets[index]);
        ASSERT_TRUE(samples.Append((index + 1) * 100'000'000, snapshot));
        EXPECT_EQ(samples.Published(), published[index]) << index;
    }
    for (int64_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        const bool all = sets[index] == TSensorSet::All;
        const TCpuSensorSample sample = samples.CpuSample(index, slot);
        EXPECT_EQ(samples.ReadEverySensor(index), all);
        EXPECT_EQ(sample.ClockMHz, 800.0);
        EXPECT_EQ(sample.TemperatureC, all ? std::optional(66.0) : std::nullopt);
        EXPECT_EQ(sample.CoreThrottleCount, all ? std::optional<int64_t>(12) : std::nullopt);
        EXPECT_EQ(sample.PackageThrottleCount, all ? std::optional<int64_t>(3) : std::nullopt);
        // The power of the last is over the 300 ms since the first: the energy did not move.
        EXPECT_EQ(sample.PackageWatts, index == 3 ? std::optional(0.0) : std::nullopt);
    }

    // With room for two, no later full sample could release the second, so filling the store has
    // to publish it.
    TSensorSamples filling(map, 2);
    map.Read(snapshot, TSensorSet::All);
    ASSERT_TRUE(filling.Append(1, snapshot));
    map.Read(snapshot, TSensorSet::Clocks);
    ASSERT_TRUE(filling.Append(2, snapshot));
    EXPECT_EQ(filling.Published(), 2) << "the last sample that fits is not held back";
    EXPECT_FALSE(filling.Append(3, snapshot));
}

TEST(SensorSchedule, ReadsTheSlowSensorsAboutTheirIntervalApart)
{
    // The interval in samples is the rate times the seconds, but at least one: 100/s over 0.03 s
    // gives 3, 7/s over 0.2 s gives 1.4 and so 1, and an interval of zero reads every sensor each
    // time.
    const struct {
        double Rate;
        double SlowSeconds;
        int64_t SlowEvery;
    } cases[] = {{10.0, 1.0, 10}, {100.0, 0.03, 3}, {3.0, 1.0, 3}, {10.0, 0.0, 1}, {0.5, 1.0, 1}, {7.0, 0.2, 1}};
    for (const auto& c : cases) {
        const TSensorSchedule schedule(c.Rate, c.SlowSeconds);
        EXPECT_EQ(schedule.SlowEvery(), c.SlowEvery) << c.Rate << "/s, " << c.SlowSeconds << " s";
        // Running to twice the interval meets three full samples: the first, and one at the end of
        // each round.
        for (int64_t sample = 0; sample <= 2 * c.SlowEvery; ++sample)
            EXPECT_EQ(schedule.SetOf(sample), sample % c.SlowEvery == 0 ? TSensorSet::All : TSensorSet::Clocks)
                << sample;
    }
    // Zero is a valid interval, but a negative, NaN or infinite one is refused by the constructor.
    for (const double slowSeconds : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(TSensorSchedule(10.0, slowSeconds), Exception) << slowSeconds;
}

TEST(SensorSampler, SamplesOnItsOwnThreadAtMostAtItsRateUntilStopped)
{
    const double rate = 100.0;
    TSensorSampler sampler(TSensorMap::Discover(Fixtures + "desktop"), rate, DefaultSampleCapacity, 0.03);
    ASSERT_EQ(sampler.Schedule().SlowEvery(), 3);
    // Taken before Start, as the later time is taken after Stop, so the two enclose all the
    // samples.
    const int64_t started = NowNs();
    sampler.Start();
    // Every third sample is full, so the fourth, index 3, is the one that publishes indexes 1 and
    // 2 along with itself.
    ASSERT_TRUE(WaitForSamples(sampler, 4));
    const TSensorSamples& samples = sampler.Samples();
    EXPECT_TRUE(samples.ReadEverySensor(samples.Published() - 1)) << "published up to a full sample";
    sampler.Stop();
    const int64_t stopped = NowNs();
    const int64_t count = samples.Published();
    // Three periods at this rate, long enough for a thread that was still running to add a sample.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(samples.Published(), count);
    // One at the start, one a period, and one more when stopped.
    EXPECT_LE(count, static_cast<int64_t>(std::floor(static_cast<double>(stopped - started) * 1e-9 * rate)) + 2);
    const size_t slot = *sampler.Map().SlotOf(3);
    for (int64_t index = 0; index < count; ++index) {
        SCOPED_TRACE(index);
        // The last sample, taken by Stop, reads every sensor whatever its number.
        const bool all = index % 3 == 0 || index == count - 1;
        const TCpuSensorSample sample = samples.CpuSample(index, slot);
        EXPECT_EQ(samples.ReadEverySensor(index), all);
        // Times must rise strictly from one sample to the next.
        EXPECT_GE(sample.TimeNs, index == 0 ? started : samples.TimeNs(index - 1) + 1);
        EXPECT_LE(sample.TimeNs, stopped);
        EXPECT_EQ(sample.ClockMHz, 800.0);
        EXPECT_EQ(sample.TemperatureC, all ? std::optional(66.0) : std::nullopt);
        EXPECT_EQ(sample.CoreThrottleCount, all ? std::optional<int64_t>(12) : std::nullopt);
        EXPECT_EQ(sample.PackageThrottleCount, all ? std::optional<int64_t>(3) : std::nullopt);
        // The fixture's energy never moves, so power is 0 W wherever a full sample has an earlier
        // one to compare with, and unknown elsewhere.
        EXPECT_EQ(sample.PackageWatts, all && index > 0 ? std::optional<double>(0.0) : std::nullopt);
    }
}

// Beyond its bounds the sampler would read the sensors without a pause, or wait longer than a
// period can count.
TEST(SensorSampler, RefusesARateOutsideItsBounds)
{
    // Both bounds are themselves allowed, as the second loop shows; 0.0099 and 100.5 lie outside
    // them.
    for (const double rate : {0.0, -10.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e-300, 0.0099, 100.5})
        EXPECT_THROW(TSensorSampler(TSensorMap::Discover(Fixtures + "vm"), rate), Exception) << rate;
    for (const double rate : {MinSampleRate, MaxSampleRate})
        EXPECT_NO_THROW(TSensorSampler(TSensorMap::Discover(Fixtures + "vm"), rate)) << rate;
}

// This machine may have no sensors at all (a virtual machine has none): the run goes on and
// every figure it cannot know stays unknown.
TEST(SensorSampler, OnThisMachineKnowsOnlyWhatItReads)
{
    TSensorSampler sampler(TSensorMap::Discover(), 50.0);
    // A direct read before the thread starts tells which clocks this machine can show, and so what
    // to expect below.
    TSensorSnapshot snapshot = sampler.Map().NewSnapshot();
    sampler.Map().Read(snapshot);
    const int64_t started = NowNs();
    sampler.Start();
    ASSERT_TRUE(WaitForSamples(sampler, 3));
    sampler.Stop();
    const double seconds = static_cast<double>(NowNs() - started) * 1e-9;
    for (const int cpu : AllowedCpus()) {
        SCOPED_TRACE("cpu" + std::to_string(cpu));
        // A negative index means the CPU has no clock file, so it is tested before it is used as a
        // subscript.
        const int clock = sampler.Map().Cpus()[*sampler.Map().SlotOf(cpu)].Clock;
        const bool clockRead = clock >= 0 && snapshot.Frequencies[static_cast<size_t>(clock)].Ok();
        const TIterationSensors seen = SensorsDuring(sampler.Samples(), cpu, started, seconds);
        EXPECT_EQ(seen.ClockMHz.has_value(), clockRead);
        if (seen.ClockMHz) {
            EXPECT_GT(*seen.ClockMHz, 0.0);
        }
        const TCpuSensorSummary summary = SummarizeCpu(sampler.Samples(), cpu, {&seen, 1});
        EXPECT_EQ(summary.ClockMHz.Median.has_value(), clockRead);
        EXPECT_EQ(summary.TemperatureC.Max.has_value(), seen.TemperatureC.has_value());
        // Both are optionals, so this asks whether they are unknown, not whether the counters
        // stayed still. With neither known, throttling cannot be judged and must not be reported
        // as zero.
        if (!seen.ClockMHz && !seen.ThrottleCountersRose) {
            EXPECT_EQ(summary.Throttled, std::nullopt);
        }
    }
}

} // namespace
