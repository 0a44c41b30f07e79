/*
 * Writes a run as one Prometheus text page, built anew from the result and its summary on each
 * call. Figures per CPU go through AppendCpuFamily, which asks a callback for the value at each
 * index and skips the CPUs that have none. The families about the whole run follow, from functions
 * that return their text, empty where there is nothing to tell. One index serves result.Cpus,
 * summary.PerCpu, summary.Slow and the sensors alike, so these must be in the same order.
 */
#include "report/Prometheus.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "burn/CpuList.h"
#include "burn/Workloads.h"
#include "common/MachineNumber.h"
#include "common/Version.h"

namespace vornex {

namespace {

// The exposition format reads Go's float syntax; shortest round-trip text suits it.
std::string Number(double value)
{
    // The format spells these values NaN, +Inf and -Inf, so they are handled before the shortest
    // text is asked for.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    return ShortestText(value);
}

using TCpuFigure = std::function<std::optional<double>(size_t index)>;

// A family with no sample at all is left out whole, so that a collector never sees a
// metric announced without a value.
void AppendCpuFamily(std::string& text, const TEngineResult& result, const char* name, const char* type,
                     const char* help, const TCpuFigure& figure)
{
    // The samples are gathered first, since only then is it known whether the HELP and TYPE lines
    // may be written.
    std::string samples;
    for (size_t i = 0; i < result.Cpus.size(); ++i)
        if (const std::optional<double> value = figure(i))
            samples
                += std::string(name) + "{cpu=\"" + std::to_string(result.Cpus[i].Cpu) + "\"} " + Number(*value) + "\n";
    if (!samples.empty())
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + samples;
}

// The share of a CPU's first wrong result's retest runs on that CPU that were wrong again.
std::optional<double> ReproducedShare(const TCpuResult& cpu)
{
    // Stops at the first probe that ran on the CPU itself, passing over errors without one. Asking
    // for Runs above 0 also keeps the division defined: 3 wrong of 4 runs gives 0.75.
    for (const TResultError& error : cpu.Errors)
        for (const TRetestProbe& probe : error.Retest)
            if (probe.Role == TProbeRole::Own && probe.Runs > 0)
                return static_cast<double>(probe.Reproduced) / probe.Runs;
    return std::nullopt;
}

// Left out until a result is wrong: then one gauge per scope, 1 for the run's.
std::string ScopeFamily(const TRunSummary& summary)
{
    if (!summary.Scope)
        return {};
    std::string text = "# HELP vornex_failure_scope How far the wrong results reach, 1 for the run's scope (all: "
                       "likely software or configuration).\n# TYPE vornex_failure_scope gauge\n";
    // The scopes that do not apply are written as 0, so that when the scope widens during a run
    // the former one drops to 0 instead of vanishing.
    for (const TFaultScope scope :
         {TFaultScope::Cpu, TFaultScope::Core, TFaultScope::Package, TFaultScope::Packages, TFaultScope::Every})
        text += std::string("vornex_failure_scope{scope=\"") + ScopeName(scope) + "\"} "
            + (summary.Scope->Scope == scope ? "1" : "0") + "\n";
    return text;
}

// Rises of the machine's error counters since the run began, one sample per counter that rose.
std::string SignalFamily(const TEngineResult& result)
{
    if (!result.MachineSignals || result.MachineSignals->Events.empty())
        return {};
    // A page may hold a given name and label set only once, so the events of one signal on one
    // unit are summed: rises of 2 and 1 become a single sample of 3. Polls, which the summary
    // lines leave out, are counted here too.
    std::map<std::pair<TMachineSignal, int>, int64_t> rises;
    for (const TSignalEvent& event : result.MachineSignals->Events)
        rises[{event.Signal, event.Unit}] += event.Rise;
    std::string text = "# HELP vornex_machine_signal_rises_total Rises of the machine's error and event counters "
                       "during the run.\n# TYPE vornex_machine_signal_rises_total counter\n";
    for (const auto& [counter, rise] : rises)
        text += std::string("vornex_machine_signal_rises_total{signal=\"") + SignalName(counter.first) + "\","
            + (CountsPerController(counter.first) ? "controller" : "cpu") + "=\"" + std::to_string(counter.second)
            + "\"} " + std::to_string(rise) + "\n";
    return text;
}

// Wrong reference passes of CPUs that only referee, whose workers' counts do not hold them.
std::string RefereeFamily(const TEngineResult& result)
{
    // Written for every run, with or without referee errors, unlike the counter below.
    std::string text = "# HELP vornex_run_refereed 1 when every result was checked against an answer from another "
                       "core or known at build, 0 when some were checked against passes of their own core.\n"
                       "# TYPE vornex_run_refereed gauge\nvornex_run_refereed "
        + std::string(result.NotRefereed.empty() ? "1" : "0") + "\n";
    // A CPU enters the map with its first error, so those without any get no sample.
    std::map<int, int64_t> counts;
    for (const TResultError& error : result.RefereeErrors)
        ++counts[error.Cpu];
    if (counts.empty())
        return text;
    text += "# HELP vornex_referee_errors_total Wrong reference passes of a CPU that only referees.\n"
            "# TYPE vornex_referee_errors_total counter\n";
    for (const auto& [cpu, count] : counts)
        text += "vornex_referee_errors_total{cpu=\"" + std::to_string(cpu) + "\"} " + std::to_string(count) + "\n";
    return text;
}

// During a run summary.Verdict is not consulted: one wrong result or uncorrected signal gives
// FAIL, and corrected signals alone leave it RUNNING. Once the run has ended, the summary's
// verdict stands whatever the counts are.
std::string StateOf(const TRunSummary& summary, bool running)
{
    if (running && summary.WrongResults == 0 && summary.UncorrectedSignals == 0)
        return RunningState;
    return VerdictName(running ? TVerdict::Fail : summary.Verdict);
}

std::string VerdictFamily(const TRunSummary& summary, bool running)
{
    // Held as a std::string so that the comparison with each name below compares the text, not the
    // pointers.
    const std::string state = StateOf(summary, running);
    std::string text = "# HELP vornex_verdict The run's verdict, 1 for the current state (RUNNING while no result "
                       "has been wrong yet).\n# TYPE vornex_verdict gauge\n";
    for (const char* name : {VerdictName(TVerdict::Pass), VerdictName(TVerdict::Unstable), VerdictName(TVerdict::Fail),
                             VerdictName(TVerdict::Incomplete), RunningState})
        text += std::string("vornex_verdict{verdict=\"") + name + "\"} " + (state == name ? "1" : "0") + "\n";
    return text;
}

} // namespace

std::string PrometheusText(const TEngineResult& result, const TRunSummary& summary, bool running,
                           std::span<const TPromCpuSensors> sensors)
{
    // Past the end of the span a CPU gets an entry with both figures unset, so its clock and
    // temperature samples are left out. With no sensors passed, both families disappear.
    const auto sensor = [&](size_t i) { return i < sensors.size() ? sensors[i] : TPromCpuSensors{}; };
    // The facts are in the labels and the value is a constant 1, the usual form of an info metric.
    // The workload is dereferenced, so the settings must have one.
    std::string text = "# HELP vornex_run_info The burn being run: workload, size, CPUs and Vornex version.\n"
                       "# TYPE vornex_run_info gauge\n"
                       "vornex_run_info{workload=\""
        + std::string(result.Settings.Workload->Name) + "\",n=\"" + std::to_string(result.Settings.N) + "\",cpus=\""
        + FormatCpuList(result.Settings.Cpus) + "\",version=\"" + VornexVersion + "\"} 1\n";
    // A CPU that has finished nothing yet still gets its sample, so the counter starts from 0.
    AppendCpuFamily(text, result, "vornex_cpu_iterations_total", "counter", "Iterations the CPU has finished.",
                    [&](size_t i) { return static_cast<double>(result.Cpus[i].Records.size()); });
    AppendCpuFamily(text, result, "vornex_cpu_errors_total", "counter", "Wrong results the CPU has computed.",
                    [&](size_t i) { return static_cast<double>(result.Cpus[i].ErrorCount); });
    AppendCpuFamily(text, result, "vornex_cpu_retest_reproduced_ratio", "gauge",
                    "Share of the retest runs of the CPU's first wrong result that were wrong again on it.",
                    [&](size_t i) { return ReproducedShare(result.Cpus[i]); });
    AppendCpuFamily(text, result, "vornex_cpu_last_iteration_seconds", "gauge",
                    "Wall time of the CPU's latest iteration.", [&](size_t i) -> std::optional<double> {
                        // back() on an empty vector is undefined, and a CPU has no records until
                        // its first iteration ends.
                        if (result.Cpus[i].Records.empty())
                            return std::nullopt;
                        return result.Cpus[i].Records.back().WallSeconds;
                    });
    AppendCpuFamily(text, result, "vornex_cpu_median_iteration_seconds", "gauge",
                    "Median wall time of the CPU's iterations.", [&](size_t i) -> std::optional<double> {
                        // PerCpu is indexed without a bounds check: the summary must have an entry
                        // for each CPU of the result.
                        if (summary.PerCpu[i].Count == 0)
                            return std::nullopt;
                        return summary.PerCpu[i].Median;
                    });
    AppendCpuFamily(text, result, "vornex_cpu_stability_ratio", "gauge",
                    "5th over 95th percentile of the CPU's iteration times; 1 is perfectly steady.",
                    [&](size_t i) -> std::optional<double> {
                        // A single time has no spread, and its ratio would pass for perfect
                        // steadiness.
                        if (summary.PerCpu[i].Count < 2)
                            return std::nullopt;
                        // Percent to ratio: 97 becomes 0.97.
                        return summary.PerCpu[i].StabilityPct / 100.0;
                    });
    // Slow may be shorter than the CPU list; a CPU beyond its end reads 0. The length is tested
    // first, so the index stays in range.
    AppendCpuFamily(text, result, "vornex_cpu_slow", "gauge",
                    "1 when the CPU's median iteration lies above its peers' by more than the run allows.",
                    [&](size_t i) { return i < summary.Slow.size() && summary.Slow[i] ? 1.0 : 0.0; });
    AppendCpuFamily(text, result, "vornex_cpu_clock_hertz", "gauge", "The CPU's clock.",
                    [&](size_t i) -> std::optional<double> {
                        // Prometheus names and values use base units: 3500 MHz is written as 3.5e9
                        // hertz.
                        if (const std::optional<double> mhz = sensor(i).ClockMHz)
                            return *mhz * 1e6;
                        return std::nullopt;
                    });
    AppendCpuFamily(text, result, "vornex_cpu_temperature_celsius", "gauge", "The hottest of the CPU's sensors.",
                    [&](size_t i) { return sensor(i).TemperatureC; });
    // The referee and verdict families are present in every page; the scope and signal families
    // only once there is something to report.
    return text + ScopeFamily(summary) + RefereeFamily(result) + SignalFamily(result) + VerdictFamily(summary, running);
}

} // namespace vornex
