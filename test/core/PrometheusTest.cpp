#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "burn/Workloads.h"
#include "report/Prometheus.h"

using namespace vornex;

namespace {

// Three CPUs as a run leaves them: CPU 0 with three iterations, CPU 1 with one and two
// wrong results, CPU 5 with none yet.
TEngineResult ThreeCpus()
{
    TEngineResult result;
    result.Settings.Workload = &RegisteredWorkload("fibonacci");
    result.Settings.N = 20;
    result.Settings.Cpus = {0, 1, 5};
    result.Settings.DurationSeconds = 60.0;
    result.OwnedRecords = {{{0, 2.0, 2.0, 0}, {0, 3.0, 3.0, 0}, {0, 1.0, 1.0, 0}}, {{0, 0.25, 0.25, 1}}, {}};
    for (size_t i = 0; i < result.OwnedRecords.size(); ++i)
        result.Cpus.push_back({result.Settings.Cpus[i], -1, -1, result.OwnedRecords[i], {}, 0, ""});
    result.Cpus[1].ErrorCount = 2;
    return result;
}

// The value of the one sample named exactly so (metric and labels), or nothing.
std::optional<double> Sample(const std::string& text, const std::string& series)
{
    std::optional<double> value;
    for (const std::string& line : Lines(text))
        if (line.starts_with(series + " ")) {
            EXPECT_FALSE(value) << "twice: " << series;
            value = std::strtod(line.c_str() + series.size() + 1, nullptr);
        }
    return value;
}

// What the textfile collector accepts: every family announced once by HELP and TYPE right
// before its samples, every sample a name, labels and a number.
void ExpectExpositionFormat(const std::string& text)
{
    const std::regex help(R"(# HELP ([a-z_]+) \S.*)");
    const std::regex type(R"(# TYPE ([a-z_]+) (gauge|counter))");
    const std::regex sample(R"(([a-z_]+)(\{[a-z]+="[^"\\]*"(,[a-z]+="[^"\\]*")*\})? (-?[0-9.e+-]+|NaN|[+-]Inf))");
    std::vector<std::string> families;
    std::string family;
    const std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (std::regex_match(lines[i], match, help)) {
            family = match[1];
            EXPECT_EQ(std::count(families.begin(), families.end(), family), 0) << family;
            families.push_back(family);
            ASSERT_LT(i + 1, lines.size());
            EXPECT_TRUE(std::regex_match(lines[i + 1], match, type) && match[1] == family) << lines[i + 1];
            ++i;
        } else {
            EXPECT_TRUE(std::regex_match(lines[i], match, sample) && match[1] == family) << lines[i];
        }
    }
    EXPECT_TRUE(text.ends_with("\n"));
}

TEST(Prometheus, PerCpuFiguresOfAFinishedRun)
{
    const TEngineResult result = ThreeCpus();
    const std::string text = PrometheusText(result, Summarise(result), false);
    ExpectExpositionFormat(text);
    EXPECT_EQ(Sample(text, R"(vornex_run_info{workload="fibonacci",n="20",cpus="0-1,5",version="0.50"})"), 1.0) << text;
    EXPECT_EQ(Sample(text, R"(vornex_cpu_iterations_total{cpu="0"})"), 3.0);
    EXPECT_EQ(Sample(text, R"(vornex_cpu_iterations_total{cpu="1"})"), 1.0);
    EXPECT_EQ(Sample(text, R"(vornex_cpu_iterations_total{cpu="5"})"), 0.0);
    EXPECT_EQ(Sample(text, R"(vornex_cpu_errors_total{cpu="1"})"), 2.0);
    EXPECT_EQ(Sample(text, R"(vornex_cpu_errors_total{cpu="5"})"), 0.0);
    // The latest iteration, not the slowest nor the median.
    EXPECT_EQ(Sample(text, R"(vornex_cpu_last_iteration_seconds{cpu="0"})"), 1.0);
    EXPECT_EQ(Sample(text, R"(vornex_cpu_median_iteration_seconds{cpu="0"})"), 2.0);
    EXPECT_EQ(Sample(text, R"(vornex_cpu_median_iteration_seconds{cpu="1"})"), 0.25);
    // p5 and p95 of 1, 2, 3 interpolate to 1.1 and 2.9.
    const std::optional<double> stability = Sample(text, R"(vornex_cpu_stability_ratio{cpu="0"})");
    ASSERT_TRUE(stability);
    EXPECT_NEAR(*stability, 1.1 / 2.9, 1e-12);
    // CPU 0's median is eight times CPU 1's; CPU 5 has none to judge.
    EXPECT_EQ(Sample(text, R"(vornex_cpu_slow{cpu="0"})"), 1.0);
    EXPECT_EQ(Sample(text, R"(vornex_cpu_slow{cpu="1"})"), 0.0);
    EXPECT_EQ(Sample(text, R"(vornex_cpu_slow{cpu="5"})"), 0.0);
    // A CPU without iterations has no times, and one iteration has no spread.
    for (const char* unknown :
         {R"(vornex_cpu_last_iteration_seconds{cpu="5"})", R"(vornex_cpu_median_iteration_seconds{cpu="5"})",
          R"(vornex_cpu_stability_ratio{cpu="5"})", R"(vornex_cpu_stability_ratio{cpu="1"})"})
        EXPECT_FALSE(Sample(text, unknown)) << unknown;
}

TEST(Prometheus, ClockAndTemperatureOnlyWhereTheSensorsKnowThem)
{
    const TEngineResult result = ThreeCpus();
    const TRunSummary summary = Summarise(result);
    const std::string none = PrometheusText(result, summary, true);
    EXPECT_EQ(none.find("vornex_cpu_clock_hertz"), std::string::npos) << none;
    EXPECT_EQ(none.find("vornex_cpu_temperature_celsius"), std::string::npos) << none;

    const std::vector<TPromCpuSensors> sensors{{3400.5, std::nullopt}, {std::nullopt, 61.5}};
    const std::string text = PrometheusText(result, summary, true, sensors);
    ExpectExpositionFormat(text);
    EXPECT_EQ(Sample(text, R"(vornex_cpu_clock_hertz{cpu="0"})"), 3400.5e6);
    EXPECT_EQ(Sample(text, R"(vornex_cpu_temperature_celsius{cpu="1"})"), 61.5);
    for (const char* unknown : {R"(vornex_cpu_clock_hertz{cpu="1"})", R"(vornex_cpu_temperature_celsius{cpu="0"})",
                                R"(vornex_cpu_clock_hertz{cpu="5"})", R"(vornex_cpu_temperature_celsius{cpu="5"})"})
        EXPECT_FALSE(Sample(text, unknown)) << unknown;
}

struct TStateCase {
    const char* Name;
    bool Running;
    int64_t WrongResults;
    TVerdict Verdict;
    const char* State;
};

class VerdictGauge : public ::testing::TestWithParam<TStateCase> {};

// Exactly one state is 1: the verdict once the run is over; while it runs, FAIL as soon as a
// result was wrong, else RUNNING whatever the figures so far would give.
TEST_P(VerdictGauge, MarksOneState)
{
    TRunSummary summary = Summarise(ThreeCpus());
    summary.WrongResults = GetParam().WrongResults;
    summary.Verdict = GetParam().Verdict;
    const std::string text = PrometheusText(ThreeCpus(), summary, GetParam().Running);
    for (const char* state : {"PASS", "UNSTABLE", "FAIL", "INCOMPLETE", "RUNNING"})
        EXPECT_EQ(Sample(text, std::string(R"(vornex_verdict{verdict=")") + state + "\"}"),
                  std::string(state) == GetParam().State ? 1.0 : 0.0)
            << state;
}

INSTANTIATE_TEST_SUITE_P(Table, VerdictGauge,
                         ::testing::Values(TStateCase{"Pass", false, 0, TVerdict::Pass, "PASS"},
                                           TStateCase{"Unstable", false, 0, TVerdict::Unstable, "UNSTABLE"},
                                           TStateCase{"Fail", false, 2, TVerdict::Fail, "FAIL"},
                                           TStateCase{"Incomplete", false, 0, TVerdict::Incomplete, "INCOMPLETE"},
                                           TStateCase{"RunningSoFarUnstable", true, 0, TVerdict::Unstable, "RUNNING"},
                                           TStateCase{"RunningWithAWrongResult", true, 1, TVerdict::Fail, "FAIL"}),
                         [](const auto& info) { return info.param.Name; });

} // namespace
