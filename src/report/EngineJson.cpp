/*
 * Turns a finished run, its summary and the machine's description into one indented JSON document.
 * EngineJson gathers the parts: CpuJson builds an entry per processor with helpers for statistics,
 * sensors and errors, and the settings, machine and failure scope become objects of their own.
 * Keys come out in the order they are inserted, because the JSON type is the ordered one. Some
 * missing figures appear as null while other extras are left out altogether, so a reader of the
 * output has to handle both.
 */
#include "report/EngineReport.h"

#include "burn/CpuList.h"
#include "report/MachineSignalTexts.h"
#include "report/SensorTexts.h"

namespace vornex {

namespace {

using TJson = nlohmann::ordered_json;

// Keeps the key in the output with null when there is no value, so that a missing reading can't be
// mistaken for 0. The parentheses matter: with braces the library could build a one-element array
// instead of a number.
TJson OptionalJson(const std::optional<double>& value)
{
    return value ? TJson(*value) : TJson(nullptr);
}

// The nested braces become an object because each inner pair starts with a string; the library
// would make an array of a list in which one item broke that pattern.
TJson SensorsJson(const TCpuSensorSummary& sensors)
{
    const auto spread = [](const TSpread& figures) {
        return TJson{{"min", OptionalJson(figures.Min)},
                     {"median", OptionalJson(figures.Median)},
                     {"max", OptionalJson(figures.Max)}};
    };
    // `throttled` has three states: true, false, and null where the summary holds no answer.
    return {{"clock_mhz", spread(sensors.ClockMHz)},
            {"temperature_c", spread(sensors.TemperatureC)},
            {"throttled", sensors.Throttled ? TJson(*sensors.Throttled) : TJson(nullptr)}};
}

// Per iteration, only where the run had sensors to read.
void AddIterationSensors(TJson& json, const TCpuResult& cpu, const TCpuSensorSummary& run)
{
    // Leaves out the four keys entirely, rather than writing empty arrays.
    if (cpu.Sensors.empty())
        return;
    TJson clocks = TJson::array();
    TJson temperatures = TJson::array();
    TJson powers = TJson::array();
    TJson throttled = TJson::array();
    // The first three arrays get one entry per iteration, null for a missing reading, so the same
    // position means the same iteration in each. `throttled` instead lists iteration numbers
    // counted from 1: a hit at k = 0 is written as 1.
    for (size_t k = 0; k < cpu.Sensors.size(); ++k) {
        clocks.push_back(OptionalJson(cpu.Sensors[k].ClockMHz));
        temperatures.push_back(OptionalJson(cpu.Sensors[k].TemperatureC));
        powers.push_back(OptionalJson(cpu.Sensors[k].PackageWatts));
        if (IsThrottled(cpu.Sensors[k], run) == true)
            throttled.push_back(k + 1);
    }
    json["clock_mhz"] = clocks;
    json["temperature_c"] = temperatures;
    json["package_w"] = powers;
    json["throttled_iterations"] = throttled;
}

TJson StatisticsJson(const TTimeStatistics& statistics)
{
    return {{"count", statistics.Count},
            {"mean_s", statistics.Mean},
            {"stddev_s", statistics.StdDev},
            {"median_s", statistics.Median},
            {"min_s", statistics.Min},
            {"max_s", statistics.Max},
            {"p5_s", statistics.P5},
            {"p95_s", statistics.P95},
            {"cv", statistics.CoefficientOfVariation},
            {"stability_pct", statistics.StabilityPct},
            {"outliers", statistics.Outliers},
            {"preempted", statistics.Preempted}};
}

// null means the processor wasn't found slow; an object with an empty `causes` means it was, but
// without a cause to name.
TJson SlowJson(const std::optional<TSlowCpu>& slow)
{
    if (!slow)
        return nullptr;
    TJson causes = TJson::array();
    for (const TSlowCause cause : slow->Causes)
        causes.push_back(SlowCauseName(cause));
    return {{"above_peers_pct", slow->AbovePeersPct}, {"causes", causes}};
}

TJson CpuJson(const TCpuResult& cpu, const TTimeStatistics& statistics, const TCpuSensorSummary& sensors,
              const std::optional<double>& throughput)
{
    // Starting from array() makes an empty list print as [], where a default-constructed value
    // would print as null.
    TJson times = TJson::array();
    TJson cpuTimes = TJson::array();
    TJson wrong = TJson::array();
    // Wall and processor times stay parallel, one of each per record. `wrong` holds iteration
    // numbers from 1, so a wrong third record (k = 2) is listed as 3.
    for (size_t k = 0; k < cpu.Records.size(); ++k) {
        times.push_back(cpu.Records[k].WallSeconds);
        cpuTimes.push_back(cpu.Records[k].CpuSeconds);
        if (cpu.Records[k].Wrong())
            wrong.push_back(k + 1);
    }
    TJson errors = TJson::array();
    for (const TResultError& error : cpu.Errors)
        errors.push_back(ErrorJson(error));
    // Where the result has a summary, `iterations` is the count of its totals, not the number of
    // records, so it need not equal the length of `times_s`.
    TJson json = {{"cpu", cpu.Cpu},
                  {"core", cpu.Core},
                  {"package", cpu.Package},
                  {"iterations", cpu.Summary ? cpu.Summary->Totals().Count : static_cast<int64_t>(cpu.Records.size())},
                  {"error_count", cpu.ErrorCount},
                  {"errors", errors},
                  {"wrong_iterations", wrong},
                  {"statistics", StatisticsJson(statistics)},
                  {"throughput", throughput ? TJson(*throughput) : TJson(nullptr)},
                  {"times_s", times},
                  {"cpu_times_s", cpuTimes}};
    // Assigned after the list above, so these keys follow `cpu_times_s` in the output.
    json["sensors"] = SensorsJson(sensors);
    json["reached_clock_mhz"] = OptionalJson(sensors.ReachedClockMHz);
    AddIterationSensors(json, cpu, sensors);
    // Present only when there is text, so the key itself tells that a failure was recorded.
    if (!cpu.Failure.empty())
        json["failure"] = cpu.Failure;
    if (!cpu.Variant.empty())
        json["variant"] = cpu.Variant;
    return json;
}

} // namespace

// `Workload` is dereferenced without a check and must be set. The nullable settings are first
// written as null to fix their place; assigning to an existing key below replaces its value
// without moving it.
TJson SettingsJson(const TEngineSettings& settings)
{
    TJson json = {{"workload", settings.Workload->Name},
                  {"n", settings.N},
                  {"seed", nullptr},
                  {"cpus", FormatCpuList(settings.Cpus)},
                  {"iterations", nullptr},
                  {"duration_s", nullptr},
                  {"one_at_a_time", settings.OneAtATime},
                  {"cycle_s", nullptr},
                  {"idle_s", settings.IdleSeconds},
                  {"keep_going", settings.KeepGoing},
                  {"min_stability_pct", settings.MinStabilityPct},
                  {"slow_pct", settings.SlowPct},
                  {"strict", settings.Strict},
                  {"retests", settings.Retests}};
    if (settings.Iterations)
        json["iterations"] = *settings.Iterations;
    if (settings.DurationSeconds)
        json["duration_s"] = *settings.DurationSeconds;
    if (settings.CycleSeconds)
        json["cycle_s"] = *settings.CycleSeconds;
    // For a workload that takes no seed the null stays, although the settings hold a seed value
    // anyway.
    if (IsSeeded(*settings.Workload))
        json["seed"] = settings.Seed;
    // No null is reserved for this one: with 0 bytes the key is absent, otherwise it comes last.
    if (settings.BufferBytes > 0)
        json["buffer_bytes"] = settings.BufferBytes;
    return json;
}

TJson MachineJson(const TMachineInfo& machine)
{
    return {{"processor", machine.Processor},
            {"microcode", machine.Microcode},
            {"logical_processors", machine.LogicalProcessors},
            {"kernel", machine.Kernel},
            {"architecture", machine.Architecture},
            {"compiler", machine.Compiler},
            {"compiler_flags", machine.CompilerFlags}};
}

// Serves both a processor's own errors and the referee's, so the two lists share one layout.
// Fields that apply to some errors only are added when they have a value.
TJson ErrorJson(const TResultError& error)
{
    TJson json = {{"cpu", error.Cpu},
                  {"core", error.Core},
                  {"package", error.Package},
                  {"iteration", error.Iteration},
                  {"expected", error.Mismatch.Expected},
                  {"actual", error.Mismatch.Actual},
                  {"where", error.Mismatch.Where}};
    if (!error.Mismatch.Variant.empty())
        json["variant"] = error.Mismatch.Variant;
    if (error.Mismatch.Slice)
        json["slice"] = *error.Mismatch.Slice;
    if (!error.Mismatch.Xor.empty())
        json["xor"] = error.Mismatch.Xor;
    if (error.Mismatch.Seed)
        json["seed"] = *error.Mismatch.Seed;
    // `settled_by` is null when the disagreement names nothing that settled it, while `cpus` is
    // written either way.
    if (error.Disagreement)
        json["disagreement"]
            = {{"cpus", error.Disagreement->Cpus},
               {"settled_by",
                error.Disagreement->SettledBy.empty() ? TJson(nullptr) : TJson(error.Disagreement->SettledBy)}};
    // An error without retest probes ends here, with no `retest` key.
    if (error.Retest.empty())
        return json;
    TJson retest = TJson::array();
    for (const TRetestProbe& probe : error.Retest) {
        TJson run = {{"cpu", probe.Place.Cpu},
                     {"core", probe.Place.Core},
                     {"package", probe.Place.Package},
                     {"role", ProbeRoleName(probe.Role)},
                     {"runs", probe.Runs},
                     {"reproduced", probe.Reproduced}};
        // Probes that ran without a failure text carry no `failure` key.
        if (!probe.Failure.empty())
            run["failure"] = probe.Failure;
        retest.push_back(run);
    }
    json["retest"] = retest;
    return json;
}

// Gives null when the summary has no scope. `likely_software` is derived here, not stored: it is
// true just for the scope `Every` and false for the others.
TJson ScopeJson(const std::optional<TFailureScope>& scope)
{
    if (!scope)
        return nullptr;
    TJson cpus = TJson::array();
    for (const TCpuTopology& place : scope->Failing)
        cpus.push_back({{"cpu", place.Cpu}, {"core", place.Core}, {"package", place.Package}});
    return {
        {"scope", ScopeName(scope->Scope)}, {"likely_software", scope->Scope == TFaultScope::Every}, {"cpus", cpus}};
}

// The per-processor vectors of `summary` must match `result.Cpus` in order and have at least as
// many entries, since they are indexed without a check.
std::string EngineJson(const TEngineResult& result, const TRunSummary& summary, const TMachineInfo& machine)
{
    // An explicit object, so that a run without expected digests prints {} and not null.
    TJson expected = TJson::object();
    for (const auto& [name, digest] : result.Expected)
        expected[name] = digest;
    TJson cpus = TJson::array();
    for (size_t i = 0; i < result.Cpus.size(); ++i) {
        cpus.push_back(CpuJson(result.Cpus[i], summary.PerCpu[i], summary.Sensors[i], summary.Throughput[i]));
        // Added to the entry just pushed, so `slow` is its last key, after `failure` and `variant`
        // where those exist.
        cpus.back()["slow"] = SlowJson(summary.Slow[i]);
    }
    const TJson settings = SettingsJson(result.Settings);
    TJson refereeErrors = TJson::array();
    for (const TResultError& error : result.RefereeErrors)
        refereeErrors.push_back(ErrorJson(error));
    // `refereed` and `not_refereed` both come from the same text and so can't contradict each
    // other: an empty text gives true and null, a reason gives false and that reason. The average
    // is asked for only when at least one iteration is done and is null otherwise, and the total
    // is converted to double, the library's own floating type.
    const TJson json = {{"format", "vornex-cli-run"},
                        {"schema_version", 2},
                        {"settings", settings},
                        {"machine", MachineJson(machine)},
                        {"expected", expected},
                        {"timer_cost_s", result.TimerCostSeconds},
                        {"timer_dominates", summary.TimerDominates},
                        {"sensors", SensorLineOf(result)},
                        {"throttled_iterations", summary.Throttled},
                        {"highest_clock_mhz", OptionalJson(HighestReachedClock(summary))},
                        {"throughput_unit", result.Settings.Workload->Rate.Unit},
                        {"cpus", cpus},
                        {"statistics",
                         {{"count", summary.Overall.Done},
                          {"total_s", static_cast<double>(summary.Overall.Total)},
                          {"average_s", summary.Overall.Done > 0 ? TJson(summary.Overall.Average()) : TJson(nullptr)},
                          {"max_s", summary.Overall.Largest()},
                          {"min_s", summary.Overall.Smallest()},
                          {"wrong_results", summary.WrongResults}}},
                        {"failure_scope", ScopeJson(summary.Scope)},
                        {"referee_errors", refereeErrors},
                        {"referee_error_count", result.RefereeErrorCount},
                        {"refereed", result.NotRefereed.empty()},
                        {"not_refereed", result.NotRefereed.empty() ? TJson(nullptr) : TJson(result.NotRefereed)},
                        {"stopped_early", result.StoppedEarly},
                        {"ended", result.Ended},
                        {"stability_pct", summary.StabilityPct},
                        {"machine_signals", MachineSignalsJson(result, summary)},
                        {"verdict", VerdictName(summary.Verdict)}};
    // An indent of 2 spreads the document over lines. The library prints NaN and infinity as null,
    // and throws on a string that isn't valid UTF-8, so texts such as failures and processor names
    // must be UTF-8.
    return json.dump(2) + "\n";
}

} // namespace vornex
