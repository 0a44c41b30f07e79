/*
 * Matches a run's iterations with the sensor samples taken while they ran. The constructor starts
 * a sampler where there is something to sample, Take turns its samples into per-iteration figures
 * and has ShowRows draw them, and Attach copies them into the result. Iterations that end after
 * the latest sample wait for a later Take, so after Stop each CPU needs one more Take before
 * Attach. Without a sampler, Take does nothing and Attach gives only the summary text.
 */
#include "frontend/LiveSensors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "chart/TSensorPlot.h"
#include "report/SensorTexts.h"

namespace vornex {

namespace {

// NaN marks a missing reading, so a figure fits in a plain float with no flag beside it; Stored
// and Read convert between the two forms.
constexpr float Unknown = std::numeric_limits<float>::quiet_NaN();

float Stored(const std::optional<double>& value)
{
    return value ? static_cast<float>(*value) : Unknown;
}

std::optional<double> Read(float value)
{
    return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

int64_t EndNs(const TIterationRecord& record)
{
    return record.StartNs + std::llround(record.WallSeconds * 1e9);
}

} // namespace

TLiveSensors::TLiveSensors(const std::string& sysfsRoot, const std::vector<int>& cpus)
    : FCpus(cpus), FIterations(cpus.size())
{
    // Availability is judged from a snapshot, so one reading is made first. The summary is set
    // before the early return so that Attach has a text even when nothing is sampled.
    TSensorMap map = TSensorMap::Discover(sysfsRoot);
    TSensorSnapshot snapshot = map.NewSnapshot();
    map.Read(snapshot);
    const TSensorAvailability found = map.Availability(snapshot);
    FSummary = SensorAvailabilityText(found);
    if (!found.WorthSampling())
        return;
    FSampler = std::make_unique<TSensorSampler>(std::move(map));
    FSampler->Start();
}

TLiveSensors::~TLiveSensors() = default;

void TLiveSensors::Stop()
{
    if (FSampler)
        FSampler->Stop();
    // Set after the sampler has stopped, because Take reads it to mean that no more samples will
    // come.
    FStopped = true;
}

void TLiveSensors::Take(size_t index, std::span<const TIterationRecord> records, TSensorPlot& plot)
{
    if (!FSampler)
        return;
    const TSensorSamples& samples = FSampler->Samples();
    const int64_t published = samples.Published();
    if (published == 0)
        return;
    // With the last sample at 5.0 s, an iteration ending at 5.2 s waits for the next one. After
    // Stop there is none to wait for, so the limit is lifted.
    const int64_t coveredNs = FStopped ? std::numeric_limits<int64_t>::max() : samples.TimeNs(published - 1);
    TCpuIterations& seen = FIterations[index];
    const auto from = static_cast<int64_t>(seen.ClockMHz.size());
    int64_t to = from;
    for (; to < static_cast<int64_t>(records.size()); ++to) {
        const TIterationRecord& record = records[static_cast<size_t>(to)];
        if (EndNs(record) > coveredNs)
            break;
        const TIterationSensors sensors = SensorsDuring(samples, FCpus[index], record.StartNs, record.WallSeconds);
        seen.ClockMHz.push_back(Stored(sensors.ClockMHz));
        seen.TemperatureC.push_back(Stored(sensors.TemperatureC));
        // -1 is unknown, 0 no rise and 1 a rise. The three lists grow together, so the size of
        // ClockMHz serves as the count for all.
        seen.CountersRose.push_back(sensors.ThrottleCountersRose ? *sensors.ThrottleCountersRose : -1);
    }
    ShowRows(from, to, plot);
}

TIterationSensors TLiveSensors::Iteration(size_t index, int64_t k) const
{
    const TCpuIterations& seen = FIterations[index];
    const auto at = static_cast<size_t>(k);
    TIterationSensors sensors;
    sensors.ClockMHz = Read(seen.ClockMHz[at]);
    sensors.TemperatureC = Read(seen.TemperatureC[at]);
    if (seen.CountersRose[at] >= 0)
        sensors.ThrottleCountersRose = seen.CountersRose[at] == 1;
    return sensors;
}

// The mean clock of the CPUs that read one at iteration k, or the hottest temperature.
std::optional<double> TLiveSensors::RowValue(TSensorLine line, int64_t k) const
{
    double sum = 0.0;
    int count = 0;
    std::optional<double> hottest;
    for (size_t i = 0; i < FIterations.size(); ++i) {
        // A CPU that has not reached iteration k is left out, and the row is computed again when
        // it does: a clock of 4000 from one CPU becomes 3500 once another adds 3000.
        if (static_cast<int64_t>(FIterations[i].ClockMHz.size()) <= k)
            continue;
        const TIterationSensors sensors = Iteration(i, k);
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
void TLiveSensors::ShowRows(int64_t from, int64_t to, TSensorPlot& plot) const
{
    for (const TSensorLine line : {TSensorLine::Clock, TSensorLine::Temperature}) {
        // The bound on k keeps a write from skipping rows: it goes to an existing row or to the
        // one just after the last.
        for (int64_t k = from; k < to && k <= plot.Count(line); ++k) {
            const std::optional<double> value = RowValue(line, k);
            if (value)
                plot.Set(line, k, *value);
            else if (k > 0)
                plot.Set(line, k, plot.Value(line, k - 1));
            else
                break;
        }
    }
}

void TLiveSensors::Attach(TEngineResult& result) const
{
    result.SensorLine = FSummary;
    if (!FSampler)
        return;
    // The index i serves for the result and for the constructor's list alike, so result.Cpus must
    // follow that list's order and be no longer.
    for (size_t i = 0; i < result.Cpus.size(); ++i) {
        TCpuResult& cpu = result.Cpus[i];
        const auto count = static_cast<int64_t>(FIterations[i].ClockMHz.size());
        cpu.Sensors.clear();
        cpu.Sensors.reserve(static_cast<size_t>(count));
        for (int64_t k = 0; k < count; ++k)
            cpu.Sensors.push_back(Iteration(i, k));
        cpu.SensorSpread = SummarizeCpu(FSampler->Samples(), FCpus[i], {});
    }
}

} // namespace vornex
