/*
 * Gathers what a burn measured into one result and judges it. ResultOf copies the engine's
 * settings, records, errors and referee findings, then joins each retest to the error it belongs
 * to. Summarise works from that result alone: it first adds up every CPU's figures, then derives
 * from them the slow CPUs, the failure's scope and the weight of machine signals, and decides the
 * verdict last because it reads those figures. A CPU's times come either from its single records
 * or from a summary of them, and the helpers here accept both.
 */
#include "burn/EngineResult.h"

#include <algorithm>
#include <climits>

namespace vornex {

namespace {

// A run with no limit of its own ends when it is stopped: that stop is its end, not an early one.
bool EndsByItself(const TEngineSettings& settings)
{
    // These test whether a limit was given, not its value, so a limit of 0 still counts as one.
    return settings.Iterations || settings.DurationSeconds || settings.CycleSeconds;
}

int64_t IterationsOf(const TCpuResult& cpu)
{
    return cpu.Summary ? cpu.Summary->Totals().Count : static_cast<int64_t>(cpu.Records.size());
}

// A CPU with a wrong result but no counted iteration is not idle: it did work, and its error tells
// what came of it.
bool Idle(const TCpuResult& cpu)
{
    return IterationsOf(cpu) == 0 && cpu.ErrorCount == 0;
}

// A CPU that did no iteration ran short whatever the run's limits; otherwise each was asked for its
// iterations (or the whole duration) unless the run took turns. A wrong result ends a CPU by itself.
bool RanShort(const TEngineResult& result, const TCpuResult& cpu)
{
    if (!cpu.Failure.empty() || Idle(cpu))
        return true;
    const TEngineSettings& settings = result.Settings;
    // The iteration count is binding only when it is the sole limit. With 1000 iterations asked
    // and 990 done the CPU ran short, but with a duration set as well the time may rightly have
    // ended it first.
    const bool limited = settings.Iterations && !settings.CycleSeconds && !settings.DurationSeconds;
    return limited && cpu.ErrorCount == 0 && IterationsOf(cpu) < *settings.Iterations;
}

// Work done per second of iteration time, in the workload's own unit; pauses between iterations
// are not in the sum. For example, 10 iterations of 2e9 work in 4 seconds at a scale of 1e9 give
// 5.
std::optional<double> Throughput(const TEngineSettings& settings, const TCpuResult& cpu)
{
    double seconds = 0.0;
    if (cpu.Summary)
        seconds = static_cast<double>(cpu.Summary->Totals().Sum);
    else
        for (const TIterationRecord& record : cpu.Records)
            seconds += record.WallSeconds;
    // Without any measured time there is no rate, and the division below would be by zero.
    if (seconds <= 0.0)
        return std::nullopt;
    const TWorkload& workload = *settings.Workload;
    const double work = workload.Work(settings.N, settings.BufferBytes) * static_cast<double>(IterationsOf(cpu));
    return work / seconds / workload.Rate.Scale;
}

// Every CPU the run and its retests tried, and those that gave a wrong result there.
std::optional<TFailureScope> FailureScope(const TEngineResult& result)
{
    std::vector<TCpuTopology> tried;
    std::vector<TCpuTopology> failing;
    // Turns false as soon as one error carries a disagreement between reference passes, and stays
    // so.
    bool alike = true;
    const auto probed = [&](const TResultError& error) {
        alike = alike && !error.Disagreement;
        for (const TRetestProbe& probe : error.Retest) {
            // A probe that made no run tells nothing about its CPU, so that CPU does not count as
            // tried.
            if (probe.Runs > 0)
                tried.push_back(probe.Place);
            if (probe.Reproduced > 0)
                failing.push_back(probe.Place);
        }
    };
    for (const TCpuResult& cpu : result.Cpus) {
        tried.push_back({cpu.Cpu, cpu.Core, cpu.Package});
        // This has to come before the probes are added, since they append to the same list and
        // back() would then name another CPU. The count is tested rather than the kept errors,
        // which are only the first ones.
        if (cpu.ErrorCount > 0)
            failing.push_back(tried.back());
        std::for_each(cpu.Errors.begin(), cpu.Errors.end(), probed);
    }
    for (const TResultError& error : result.RefereeErrors) {
        tried.push_back({error.Cpu, error.Core, error.Package});
        failing.push_back(tried.back());
        probed(error);
    }
    return ScopeOf(tried, std::move(failing), alike);
}

// In the order of the result's CPUs, so that an index means the same CPU here as in the summary's
// per-CPU lists.
std::vector<std::string> Variants(const TEngineResult& result)
{
    std::vector<std::string> variants;
    for (const TCpuResult& cpu : result.Cpus)
        variants.push_back(cpu.Variant);
    return variants;
}

// A CPU summed up holds its count, total and extremes for the run's figures.
void AddTimes(TRunStatistics& overall, const TCpuResult& cpu)
{
    if (!cpu.Summary) {
        for (const TIterationRecord& record : cpu.Records)
            overall.Add(record.WallSeconds);
        return;
    }
    const TSummaryTotals& totals = cpu.Summary->Totals();
    if (totals.Count == 0)
        return;
    // The count is held at the top of its 32-bit range instead of overflowing: with 2147483000
    // done, a CPU's 1000 more add only 647.
    overall.Done += static_cast<int32_t>(std::min<int64_t>(totals.Count, INT32_MAX - overall.Done));
    overall.Total += totals.Sum;
    // Times gets just the two extremes of a summed-up CPU, so the run's count and total must be
    // read from Done and Total.
    overall.Times.Add(totals.Min);
    overall.Times.Add(totals.Max);
}

// A log's seconds are judged as its iterations are, each second by its own figures.
TCpuSensorSummary SensorsOf(const TCpuResult& cpu)
{
    if (cpu.SecondSensors) {
        TCpuSensorSummary sensors = cpu.SensorSpread.value_or(cpu.SecondSensors->Spread());
        // Throttling is judged against the spread, so the spread must be chosen first; a count
        // that came with it is replaced.
        sensors.Throttled = cpu.SecondSensors->Throttled(sensors);
        return sensors;
    }
    TCpuSensorSummary sensors = cpu.SensorSpread.value_or(SummarizeIterations(cpu.Sensors));
    sensors.Throttled = CountThrottled(cpu.Sensors, sensors);
    return sensors;
}

// One CPU's figures, and what they add to the run's.
void AddCpu(TRunSummary& summary, const TEngineResult& result, const TCpuResult& cpu)
{
    // Each call appends one entry to PerCpu, Throughput and Sensors, even for a CPU that did
    // nothing, which keeps their indexes in step with the result's CPUs.
    const TTimeStatistics statistics = cpu.Summary ? cpu.Summary->Statistics() : ComputeStatistics(cpu.Records);
    summary.PerCpu.push_back(statistics);
    summary.Throughput.push_back(Throughput(result.Settings, cpu));
    AddTimes(summary.Overall, cpu);
    summary.WrongResults += cpu.ErrorCount;
    if (RanShort(result, cpu))
        summary.ShortCpus.push_back(cpu.Cpu);
    // An idle CPU also ran short, so it appears in both lists.
    if (Idle(cpu))
        summary.IdleCpus.push_back(cpu.Cpu);
    // One iteration alone shows no spread, so it takes at least two to be judged. Of two CPUs with
    // equal stability the earlier one stays named.
    if (statistics.Count >= 2 && statistics.StabilityPct < summary.StabilityPct) {
        summary.StabilityPct = statistics.StabilityPct;
        summary.LeastStableCpu = cpu.Cpu;
    }
    const TCpuSensorSummary sensors = SensorsOf(cpu);
    summary.Throttled += sensors.Throttled.value_or(0);
    summary.Sensors.push_back(sensors);
}

// The middle CPU's median iteration against the stopwatch's own cost.
bool TimerDominates(const TRunSummary& summary, double timerCostSeconds)
{
    std::vector<double> medians;
    for (const TTimeStatistics& statistics : summary.PerCpu)
        if (statistics.Count > 0)
            medians.push_back(statistics.Median);
    if (medians.empty())
        return false;
    // CPUs without iterations were left out above, so they cannot pull the middle down. With an
    // even number the upper middle is taken: medians of 1, 2, 3 and 4 give 3.
    std::nth_element(medians.begin(), medians.begin() + static_cast<std::ptrdiff_t>(medians.size() / 2), medians.end());
    return medians[medians.size() / 2] < TimerDominanceFactor * timerCostSeconds;
}

// Adds up how far each counter rose, not how many events there were: one event with a rise of 3
// counts 3. A signal that is merely reported leaves the verdict alone.
void WeighSignals(TRunSummary& summary, const TEngineResult& result)
{
    if (!result.MachineSignals)
        return;
    for (const TSignalEvent& event : result.MachineSignals->Events)
        switch (WeightOf(event, result.Settings.Cpus)) {
        case TSignalWeight::Uncorrected: summary.UncorrectedSignals += event.Rise; break;
        case TSignalWeight::Corrected: summary.CorrectedSignals += event.Rise; break;
        case TSignalWeight::Reported: break;
        }
}

// The hardware's own word on an error it could not correct counts as a wrong result; a corrected
// one only weakens trust, unless the run is strict, and so does a slow CPU in a strict run.
TVerdict VerdictOf(const TRunSummary& summary, const TEngineResult& result)
{
    const TEngineSettings& settings = result.Settings;
    const bool hardwareFailed = summary.UncorrectedSignals > 0 || (settings.Strict && summary.CorrectedSignals > 0);
    const bool stoppedEarly = result.StoppedEarly || !result.Ended || !summary.ShortCpus.empty();
    // For a workload marked as having varying times the threshold is 0, so the set minimum has no
    // say.
    const TVerdict verdict
        = DecideVerdict(summary.WrongResults > 0 || hardwareFailed, stoppedEarly, summary.StabilityPct,
                        settings.Workload->TimesVary ? 0.0 : settings.MinStabilityPct);
    // Only a pass is lowered here; a worse verdict stands. In a strict run corrected signals have
    // already counted as a failure above.
    if (verdict == TVerdict::Pass && (summary.CorrectedSignals > 0 || (settings.Strict && AnySlow(summary))))
        return TVerdict::Unstable;
    return verdict;
}

} // namespace

bool AnySlow(const TRunSummary& summary)
{
    return std::any_of(summary.Slow.begin(), summary.Slow.end(), [](const auto& slow) { return slow.has_value(); });
}

TEngineResult ResultOf(const TBurnEngine& engine)
{
    TEngineResult result;
    result.Settings = engine.Settings();
    result.StoppedEarly = engine.StopRequested() && EndsByItself(result.Settings);
    result.TimerCostSeconds = engine.TimerCostSeconds();
    // The expected answer may be absent, as when each slice has its own input, and must not be
    // read before this check.
    if (engine.ExpectedKnown())
        result.Expected = engine.Expected().Digests();
    for (size_t i = 0; i < engine.WorkerCount(); ++i) {
        const TWorker& worker = engine.Worker(i);
        TCpuResult cpu{worker.Cpu(), worker.Core(), worker.Package(), {}, {}, worker.ErrorCount(), worker.Failure()};
        cpu.Variant = worker.Variant();
        cpu.Records = worker.Records().View();
        for (int64_t k = 0; k < worker.KeptErrors(); ++k)
            cpu.Errors.push_back(worker.Error(k));
        result.Cpus.push_back(std::move(cpu));
    }
    result.RefereeErrors = engine.RefereeErrors();
    result.RefereeErrorCount = engine.RefereeErrorCount();
    result.NotRefereed = engine.NotRefereed();
    AttachRetests(result, engine.Retests());
    return result;
}

// A report belongs to the first error of its CPU and iteration that has no retest yet. Reference
// passes all carry iteration 0, so several errors of a CPU can share that key. A report that
// matches no error is dropped.
void AttachRetests(TEngineResult& result, const std::vector<TRetestReport>& retests)
{
    const auto attach = [](std::vector<TResultError>& errors, const TRetestReport& report) {
        const auto error = std::find_if(errors.begin(), errors.end(), [&](const TResultError& e) {
            return e.Cpu == report.Cpu && e.Iteration == report.Iteration && e.Retest.empty();
        });
        if (error != errors.end())
            error->Retest = report.Retest;
    };
    // Both places are searched because a reference pass's error is kept with its CPU when that CPU
    // is tested, and in the referee's list otherwise.
    for (const TRetestReport& report : retests) {
        attach(result.RefereeErrors, report);
        for (TCpuResult& cpu : result.Cpus)
            attach(cpu.Errors, report);
    }
}

// Reads single records only, so a CPU known just by its summary gives an empty series, which still
// holds its place in the order.
std::vector<std::vector<double>> WallTimesByCpu(const TEngineResult& result)
{
    std::vector<std::vector<double>> series;
    for (const TCpuResult& cpu : result.Cpus) {
        std::vector<double>& times = series.emplace_back();
        times.reserve(cpu.Records.size());
        for (const TIterationRecord& record : cpu.Records)
            times.push_back(record.WallSeconds);
    }
    return series;
}

TRunSummary Summarise(const TEngineResult& result)
{
    TRunSummary summary;
    for (const TCpuResult& cpu : result.Cpus)
        AddCpu(summary, result, cpu);
    summary.TimerDominates = TimerDominates(summary, result.TimerCostSeconds);
    // The referee's count covers only CPUs that do not burn, so no error is counted twice.
    summary.WrongResults += result.RefereeErrorCount;
    summary.Slow = FindSlowCpus(Variants(result), summary.PerCpu, summary.Sensors, result.Settings.SlowPct);
    summary.Scope = FailureScope(result);
    WeighSignals(summary, result);
    summary.Verdict = VerdictOf(summary, result);
    return summary;
}

} // namespace vornex
