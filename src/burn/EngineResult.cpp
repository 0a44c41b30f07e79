#include "burn/EngineResult.h"

#include <algorithm>

namespace vornex {

namespace {

TTimeStatistics StatisticsOf(std::span<const TIterationRecord> records)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    wall.reserve(records.size());
    cpu.reserve(records.size());
    for (const TIterationRecord& record : records) {
        wall.push_back(record.WallSeconds);
        cpu.push_back(record.CpuSeconds);
    }
    return ComputeStatistics(wall, cpu);
}

// Each CPU was asked for its iterations (or the whole duration) unless the run took turns.
bool RanShort(const TEngineResult& result, const TCpuResult& cpu)
{
    if (!cpu.Failure.empty())
        return true;
    const TEngineSettings& settings = result.Settings;
    const bool limited = settings.Iterations && !settings.CycleSeconds && !settings.DurationSeconds;
    return limited && cpu.ErrorCount == 0 && static_cast<int64_t>(cpu.Records.size()) < *settings.Iterations;
}

} // namespace

TEngineResult ResultOf(const TBurnEngine& engine)
{
    TEngineResult result;
    result.Settings = engine.Settings();
    result.StoppedEarly = engine.StopRequested();
    result.TimerCostSeconds = engine.TimerCostSeconds();
    if (engine.ExpectedKnown())
        result.Expected = engine.Expected().Digests();
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TWorker& worker = engine.Worker(i);
        TCpuResult cpu{worker.Cpu(), worker.Core(), worker.Package(), {}, {}, worker.ErrorCount(), worker.Failure()};
        cpu.Records = worker.Records().View();
        for (int64_t k = 0; k < worker.KeptErrors(); ++k)
            cpu.Errors.push_back(worker.Error(k));
        result.Cpus.push_back(std::move(cpu));
    }
    return result;
}

TCompactResult Compacted(const TEngineResult& result)
{
    TCompactResult compact;
    compact.Run = result;
    compact.Run.OwnedRecords.clear();
    for (TCpuResult& cpu : compact.Run.Cpus) {
        std::vector<double>& wall = compact.WallSeconds.emplace_back();
        std::vector<double>& cpuTimes = compact.CpuSeconds.emplace_back();
        std::vector<int64_t>& wrong = compact.WrongIterations.emplace_back();
        wall.reserve(cpu.Records.size());
        cpuTimes.reserve(cpu.Records.size());
        for (size_t k = 0; k < cpu.Records.size(); ++k) {
            wall.push_back(cpu.Records[k].WallSeconds);
            cpuTimes.push_back(cpu.Records[k].CpuSeconds);
            if (cpu.Records[k].Wrong)
                wrong.push_back(static_cast<int64_t>(k));
        }
        cpu.Records = {};
    }
    return compact;
}

TEngineResult Expanded(const TCompactResult& compact)
{
    TEngineResult result = compact.Run;
    result.OwnedRecords.resize(result.Cpus.size());
    for (size_t i = 0; i < result.Cpus.size(); ++i) {
        std::vector<TIterationRecord>& records = result.OwnedRecords[i];
        records.reserve(compact.WallSeconds[i].size());
        for (size_t k = 0; k < compact.WallSeconds[i].size(); ++k)
            records.push_back({0, compact.WallSeconds[i][k], compact.CpuSeconds[i][k], 0});
        for (const int64_t wrong : compact.WrongIterations[i])
            records[static_cast<size_t>(wrong)].Wrong = 1;
        result.Cpus[i].Records = records;
    }
    return result;
}

TRunSummary Summarise(const TEngineResult& result, double minStabilityPct)
{
    TRunSummary summary;
    std::vector<double> medians;
    for (const TCpuResult& cpu : result.Cpus) {
        const TTimeStatistics statistics = StatisticsOf(cpu.Records);
        summary.PerCpu.push_back(statistics);
        for (const TIterationRecord& record : cpu.Records)
            summary.Overall.Add(record.WallSeconds);
        summary.WrongResults += cpu.ErrorCount;
        summary.Incomplete = summary.Incomplete || RanShort(result, cpu);
        if (statistics.Count >= 2 && statistics.StabilityPct < summary.StabilityPct) {
            summary.StabilityPct = statistics.StabilityPct;
            summary.LeastStableCpu = cpu.Cpu;
        }
        if (statistics.Count > 0)
            medians.push_back(statistics.Median);
        TCpuSensorSummary sensors = cpu.SensorSpread.value_or(SummarizeIterations(cpu.Sensors));
        sensors.Throttled = CountThrottled(cpu.Sensors, sensors);
        summary.Throttled += sensors.Throttled.value_or(0);
        summary.Sensors.push_back(sensors);
    }
    if (!medians.empty()) {
        std::sort(medians.begin(), medians.end());
        summary.TimerDominates = medians[medians.size() / 2] < TimerDominanceFactor * result.TimerCostSeconds;
    }
    const bool stoppedEarly = result.StoppedEarly || !result.Ended || summary.Incomplete;
    summary.Verdict = DecideVerdict(summary.WrongResults > 0, stoppedEarly, summary.StabilityPct, minStabilityPct);
    return summary;
}

} // namespace vornex
