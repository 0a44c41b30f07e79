#include "burn/SensorStats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace vornex;

namespace {

const std::string Fixtures = VORNEX_TEST_DATA "/sysfs/";

// Sample n of the scripted series is taken at At(n); samples are 100 ms apart.
int64_t At(double sample)
{
    return 1'000'000'000 + std::llround(sample * 1e8);
}

// One step of what the desktop's CPU 1 reports.
struct TStep {
    int Samples;
    int64_t KHz;
    int64_t MilliC; // its core's sensor; the package's reads 2 °C less
    int64_t CoreThrottles;
    int64_t MicrojoulesSince; // energy used since the sample before
};

class SensorStatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The CPU is cool and fast, dips once while cool, slows while at its hottest (once at
        // exactly 10% below its median, once 5 °C below its hottest), and is throttled
        // without slowing down.
        const TStep script[] = {
            {5, 4000000, 60000, 12, 2000000}, {1, 3000000, 60000, 12, 2000000}, {4, 4000000, 62000, 12, 2000000},
            {3, 3000000, 80000, 12, 4000000}, {1, 3600000, 80000, 12, 4000000}, {1, 3000000, 75000, 12, 4000000},
            {2, 4000000, 70000, 12, 2000000}, {3, 4000000, 70000, 13, 2000000},
        };
        const TCpuSensors& cpu = map.Cpus()[*map.SlotOf(Cpu)];
        TSensorSnapshot snapshot = map.NewSnapshot();
        map.Read(snapshot);
        int sample = 0;
        for (const TStep& step : script)
            for (int i = 0; i < step.Samples; ++i, ++sample) {
                snapshot.Frequencies[static_cast<size_t>(cpu.Clock)].Value = step.KHz;
                snapshot.Temperatures[SensorNamed("coretemp Core 1")].Value = step.MilliC;
                snapshot.Temperatures[SensorNamed("coretemp Package id 0")].Value = step.MilliC - 2000;
                snapshot.ThrottleCounts[static_cast<size_t>(cpu.CoreThrottle)].Value = step.CoreThrottles;
                snapshot.Energies[0].Value += step.MicrojoulesSince;
                ASSERT_TRUE(samples.Append(At(sample), snapshot));
            }
    }

    size_t SensorNamed(const std::string& name) const
    {
        for (size_t i = 0; i < map.TemperatureSensors().size(); ++i)
            if (map.TemperatureSensors()[i].Name == name)
                return i;
        throw std::logic_error("no sensor " + name);
    }

    static constexpr int Cpu = 1;
    const TSensorMap map = TSensorMap::Discover(Fixtures + "desktop");
    TSensorSamples samples{map, 64};
};

TEST_F(SensorStatsTest, JoinsEveryIterationToTheSamplesTakenWhileItRan)
{
    const struct {
        std::string Name;
        int Cpu;
        double From; // in samples
        double To;
        std::optional<double> ClockMHz;
        std::optional<double> TemperatureC;
        std::optional<double> PackageWatts;
        std::optional<bool> Rose;
        std::optional<bool> Throttled;
    } cases[] = {
        {"cool and fast", Cpu, 0.5, 4.5, 4000.0, 60.0, 20.0, false, false},
        {"a dip while cool", Cpu, 4.9, 5.1, 3000.0, 60.0, 20.0, false, false},
        {"slow at its hottest", Cpu, 9.5, 12.5, 3000.0, 80.0, 40.0, false, true},
        {"exactly 10% below the median", Cpu, 12.9, 13.1, 3600.0, 80.0, 40.0, false, false},
        {"5 degrees below the hottest", Cpu, 13.9, 14.1, 3000.0, 75.0, 40.0, false, true},
        {"the core's counter rose", Cpu, 15.5, 17.5, 4000.0, 70.0, 20.0, true, true},
        {"shorter than a sample: the one just before", Cpu, 5.2, 5.3, 3000.0, 60.0, 20.0, false, false},
        {"shorter than a sample: the one just after", Cpu, 5.7, 5.8, 4000.0, 62.0, 20.0, false, false},
        {"before the first sample", Cpu, -3.0, -2.0, 4000.0, 60.0, std::nullopt, std::nullopt, false},
        {"a CPU the machine lacks", 9, 0.5, 4.5, {}, {}, {}, {}, {}},
    };
    std::vector<TIterationSensors> iterations;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TIterationSensors seen = SensorsDuring(samples, c.Cpu, At(c.From), (c.To - c.From) * 0.1);
        EXPECT_EQ(seen.ClockMHz, c.ClockMHz);
        EXPECT_EQ(seen.TemperatureC, c.TemperatureC);
        EXPECT_EQ(seen.PackageWatts, c.PackageWatts);
        EXPECT_EQ(seen.ThrottleCountersRose, c.Rose);
        EXPECT_EQ(IsThrottled(seen, SummarizeCpu(samples, Cpu, {})), c.Throttled);
        if (c.Cpu == Cpu)
            iterations.push_back(seen);
    }
    const TCpuSensorSummary summary = SummarizeCpu(samples, Cpu, iterations);
    EXPECT_EQ(summary.ClockMHz.Min, 3000.0);
    EXPECT_EQ(summary.ClockMHz.Median, 4000.0);
    EXPECT_EQ(summary.ClockMHz.Max, 4000.0);
    EXPECT_EQ(summary.TemperatureC.Min, 60.0);
    EXPECT_EQ(summary.TemperatureC.Median, 66.0);
    EXPECT_EQ(summary.TemperatureC.Max, 80.0);
    EXPECT_EQ(summary.Throttled, 3);
}

// A turn is the CPU's iterations up to a pause of the gap: only the samples inside one count, never
// those of the pause between two, in which other CPUs burnt (4000 MHz in samples 6 to 9).
TEST_F(SensorStatsTest, TheClockReachedIsTheHighestInsideTheCpusOwnTurns)
{
    const auto iteration = [](double from, double to) {
        return TIterationRecord(At(from), (to - from) * 0.1, (to - from) * 0.1, false);
    };
    const std::vector<TIterationRecord> turns
        = {iteration(4.9, 5.1), iteration(10.5, 11.5), iteration(11.5, 13.5), iteration(19.5, 19.6)};
    constexpr int64_t HalfSecond = 500'000'000;
    EXPECT_EQ(HighestClockInTurns(samples, Cpu, turns, HalfSecond), 3600.0);
    EXPECT_EQ(HighestClockInTurns(samples, Cpu, turns, 2 * HalfSecond), 4000.0) << "one turn from 4.9 to 13.5";
    EXPECT_EQ(HighestClockInTurns(samples, Cpu, {{iteration(5.2, 5.3)}}, HalfSecond), std::nullopt)
        << "no sample inside the turn";
    EXPECT_EQ(HighestClockInTurns(samples, 9, turns, HalfSecond), std::nullopt) << "a CPU the machine lacks";
}

// Every fifth sample reads every sensor, the others the clocks alone. Sample n shows a clock of
// 4000 + n MHz; a full one a temperature of 50 + n °C; the energy used grows by a joule a sample
// in the first half second, two in the next, and so on; the core's counter rises between
// samples 7 and 8. The samples of the clocks alone are read from a snapshot that still holds
// an earlier read's 99 °C and counter 99, which no figure may show.
TEST(SensorStats, TakeTheSlowSensorsOnlyFromTheSamplesThatReadThem)
{
    const TSensorMap map = TSensorMap::Discover(Fixtures + "desktop");
    const TCpuSensors& cpu = map.Cpus()[*map.SlotOf(1)];
    TSensorSamples samples(map, 32);
    TSensorSnapshot snapshot = map.NewSnapshot();
    map.Read(snapshot);
    for (int sample = 0; sample <= 20; ++sample) {
        const bool all = sample % 5 == 0;
        snapshot.Set = all ? TSensorSet::All : TSensorSet::Clocks;
        snapshot.Frequencies[static_cast<size_t>(cpu.Clock)].Value = (4000 + sample) * 1000;
        for (TReading& temperature : snapshot.Temperatures)
            temperature.Value = all ? (50 + sample) * 1000 : 99000;
        snapshot.ThrottleCounts[static_cast<size_t>(cpu.CoreThrottle)].Value = all ? (sample < 8 ? 12 : 13) : 99;
        snapshot.Energies[0].Value += 1'000'000 * ((sample + 4) / 5);
        ASSERT_TRUE(samples.Append(At(sample), snapshot));
    }
    const struct {
        std::string Name;
        double From; // in samples
        double To;
        std::optional<double> ClockMHz;
        std::optional<double> TemperatureC;
        std::optional<double> PackageWatts;
        std::optional<bool> Rose;
    } cases[] = {
        {"short, nearer the full sample before", 6.1, 6.7, 4006.0, 55.0, 10.0, true},
        {"short, nearer the full sample after", 8.5, 9.5, 4009.0, 60.0, 20.0, true},
        {"over two full samples", 4.5, 11.5, 4008.0, 60.0, 15.0, true},
        {"after the rise, between the same full samples", 10.5, 14.5, 4012.5, 60.0, 20.0, false},
        {"before the first sample", -3.0, -2.0, 4000.0, 50.0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TIterationSensors seen = SensorsDuring(samples, 1, At(c.From), (c.To - c.From) * 0.1);
        EXPECT_EQ(seen.ClockMHz, c.ClockMHz);
        EXPECT_EQ(seen.TemperatureC, c.TemperatureC);
        EXPECT_EQ(seen.PackageWatts, c.PackageWatts);
        EXPECT_EQ(seen.ThrottleCountersRose, c.Rose);
    }
    const TCpuSensorSummary summary = SummarizeCpu(samples, 1, {});
    EXPECT_EQ(summary.TemperatureC.Min, 50.0);
    EXPECT_EQ(summary.TemperatureC.Median, 60.0);
    EXPECT_EQ(summary.TemperatureC.Max, 70.0);
}

TEST(SensorStats, WhatNoSensorShowsStaysUnknown)
{
    const TSensorMap map = TSensorMap::Discover(Fixtures + "vm");
    TSensorSamples samples(map, 4);
    TSensorSnapshot snapshot = map.NewSnapshot();
    for (int sample = 0; sample < 3; ++sample) {
        map.Read(snapshot);
        ASSERT_TRUE(samples.Append(At(sample), snapshot));
    }
    const TIterationSensors seen = SensorsDuring(samples, 0, At(0.5), 0.1);
    EXPECT_EQ(seen.ClockMHz, std::nullopt);
    EXPECT_EQ(seen.TemperatureC, std::nullopt);
    EXPECT_EQ(seen.PackageWatts, std::nullopt);
    EXPECT_EQ(seen.ThrottleCountersRose, std::nullopt);
    const TCpuSensorSummary summary = SummarizeCpu(samples, 0, {&seen, 1});
    EXPECT_EQ(summary.ClockMHz.Median, std::nullopt);
    EXPECT_EQ(summary.TemperatureC.Max, std::nullopt);
    EXPECT_EQ(summary.Throttled, std::nullopt);
}

} // namespace
