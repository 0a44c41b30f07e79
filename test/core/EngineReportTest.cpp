#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "burn/EngineResult.h"
#include "burn/Workloads.h"
#include "report/EngineReport.h"

using namespace vornex;

namespace {

size_t WordsOf(const std::string& line)
{
    std::istringstream words(line);
    size_t count = 0;
    for (std::string word; words >> word;)
        ++count;
    return count;
}

// The line under `header` in the summary.
std::string LineUnder(const std::string& text, const std::string& header)
{
    const size_t at = text.find(header);
    if (at == std::string::npos)
        return {};
    const size_t start = text.find('\n', at) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// Figures wider than their columns (a slowest iteration of half an hour, a coefficient of
// variation in the thousands of percent, in a locale whose separators widen them) stay apart:
// a row has a word for every column.
TEST(EngineSummary, EveryColumnStaysApartWhateverItsFiguresWidth)
{
    TEngineResult result;
    result.Settings.Workload = &RegisteredWorkload("fibonacci");
    result.Settings.N = 20;
    result.Settings.Cpus = {0};
    result.OwnedRecords.resize(1);
    for (int k = 0; k < 2000; ++k)
        result.OwnedRecords[0].emplace_back(int64_t{k} * 1'000'000, k == 0 ? 1801.25 : 1e-6, 1e-6, false);
    TCpuResult cpu{0, 0, 0, result.OwnedRecords[0], {}, 0, ""};
    cpu.Sensors.assign(2000, TIterationSensors{9999.0, 199.5, std::nullopt, false});
    cpu.SensorSpread = TCpuSensorSummary{{9999.0, 9999.0, 9999.0}, {199.5, 199.5, 199.5}, 0};
    result.Cpus.push_back(cpu);
    const TRunSummary summary = Summarise(result);
    for (const TFormatSettings& locale : {TFormatSettings{}, TFormatSettings{",", "."}}) {
        const std::string text = EngineSummaryText(result, summary, locale);
        const std::string row = LineUnder(text, " cpu core  pkg iterations");
        EXPECT_NE(row.find(locale.DecimalSeparator == "," ? "1.801,250000" : "1,801.250000"), std::string::npos) << row;
        EXPECT_EQ(WordsOf(row), 15u) << "cpu core pkg iterations errors median min max p5 p95 stab cv outliers "
                                        "preempted throughput:\n"
                                     << row;
        const std::string sensors = LineUnder(text, " cpu  clock MHz:");
        EXPECT_EQ(WordsOf(sensors), 8u) << sensors;
    }
}

} // namespace
