#include "frontend/LiveSensors.h"

#include <algorithm>
#include <limits>

namespace vornex {

void TLiveSensors::Show(const TSessionNews& news)
{
    const int64_t ready = RowsReady(news);
    for (const TSensorLine line : {TSensorLine::Clock, TSensorLine::Temperature})
        ShowRows(news, line, ready);
}

// A CPU that has ended holds back no row; one that burns holds back those it has yet to run.
int64_t TLiveSensors::RowsReady(const TSessionNews& news) const
{
    int64_t ready = std::numeric_limits<int64_t>::max();
    int64_t known = 0;
    for (size_t i = 0; i < news.Cpus.size(); ++i) {
        const int64_t cpuKnown = news.Cpus[i].Sensors.To;
        known = std::max(known, cpuKnown);
        const bool ended = FSession.Worker(i).Finished() && cpuKnown == news.Cpus[i].Records.To;
        if (!ended)
            ready = std::min(ready, cpuKnown);
    }
    return std::min(ready, known);
}

// The mean clock of the CPUs that read one at iteration k, or the hottest temperature.
std::optional<double> TLiveSensors::RowValue(const TSessionNews& news, TSensorLine line, int64_t k) const
{
    double sum = 0.0;
    int count = 0;
    std::optional<double> hottest;
    for (size_t i = 0; i < news.Cpus.size(); ++i) {
        if (news.Cpus[i].Sensors.To <= k)
            continue;
        const TIterationSensors sensors = FSession.SensorsOf(i, k);
        if (sensors.ClockMHz) {
            sum += *sensors.ClockMHz;
            ++count;
        }
        if (sensors.TemperatureC)
            hottest = std::max(hottest.value_or(*sensors.TemperatureC), *sensors.TemperatureC);
    }
    if (line == TSensorLine::Temperature)
        return hottest;
    return count > 0 ? std::optional<double>(sum / count) : std::nullopt;
}

// An iteration none of the CPUs could read keeps the value of the one before, so that a line
// has no gap and no made-up value; a line begins with the first value read.
void TLiveSensors::ShowRows(const TSessionNews& news, TSensorLine line, int64_t ready)
{
    for (int64_t k = FPlot.Count(line); k < ready; ++k) {
        const std::optional<double> value = RowValue(news, line, k);
        if (value)
            FPlot.Set(line, k, *value);
        else if (k > 0)
            FPlot.Set(line, k, FPlot.Value(line, k - 1));
        else
            return;
    }
}

} // namespace vornex
