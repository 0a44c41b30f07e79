/*
 * Turns one line of a run's log into a typed event. EventOf picks a reader by the event's kind,
 * and that reader takes its members through TFields, which throws with the file and line when a
 * check fails. FlatEventOf is a second way in for iteration and second events; it answers with
 * nothing instead of throwing when a member cannot be read. Both ways pass the same bounds and
 * fill the same structs, so a change to one has to be made in the other. Nothing is kept between
 * lines.
 */
#include "report/LogEvents.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "burn/Workloads.h"
#include "report/BucketText.h"

namespace vornex {

namespace {

// Schema 3 sums the iterations up a second at a time; a reader of schema 2, which expects a line per
// iteration, refuses it instead of finding no iteration. Logs of schema 2 are still read.
constexpr int OldestSchemaVersion = 2;
constexpr int SchemaVersion = 3;

// Only "workload" and "n" have to be there; another member that is missing or null stays at its
// default, stays empty or takes the fallback given here. The CPUs are not read here: StartOf adds
// them from the event's own "cpus".
TEngineSettings SettingsOf(const TFields& json)
{
    TEngineSettings settings;
    const std::string name = json.Text("workload");
    settings.Workload = WorkloadNamed(name);
    if (!settings.Workload)
        json.Fail("\"settings.workload\" must name a workload of vornex-cli, not \"" + name + "\"");
    // The bounds are those of int32_t, so the cast cannot change the number.
    settings.N = static_cast<int32_t>(json.Integer("n", INT32_MIN, INT32_MAX));
    if (json.Has("iterations"))
        settings.Iterations = json.Integer("iterations", 0, INT64_MAX);
    settings.DurationSeconds = json.OptionalNumber("duration_s", 0.0);
    settings.CycleSeconds = json.OptionalNumber("cycle_s", 0.0);
    settings.IdleSeconds = json.OptionalNumber("idle_s", 0.0).value_or(0.0);
    // Has to come after "cycle_s", on which the fallback rests: a log with a "cycle_s" of 60 and
    // no "one_at_a_time" gives true, a log with neither gives false.
    settings.OneAtATime = json.OptionalFlag("one_at_a_time").value_or(settings.CycleSeconds.has_value());
    settings.KeepGoing = json.OptionalFlag("keep_going").value_or(false);
    settings.MinStabilityPct = json.OptionalNumber("min_stability_pct", 0.0, 100.0).value_or(DefaultMinStabilityPct);
    settings.SlowPct = json.OptionalNumber("slow_pct", 0.0).value_or(DefaultSlowPct);
    // Logs written before runs recorded it are taken as not strict.
    settings.Strict = json.OptionalFlag("strict").value_or(false);
    // Integer takes signed bounds, so MaxSeed goes in as int64_t and the checked seed is turned
    // back to unsigned.
    if (json.Has("seed"))
        settings.Seed = static_cast<uint64_t>(json.Integer("seed", 0, static_cast<int64_t>(MaxSeed)));
    if (json.Has("buffer_bytes"))
        settings.BufferBytes = static_cast<uint64_t>(json.Integer("buffer_bytes", 1, INT64_MAX));
    if (json.Has("retests"))
        settings.Retests = static_cast<int>(json.Integer("retests", 0, MaxRetests));
    return settings;
}

// No member is required: a missing text reads as an empty string, and a missing processor count
// keeps the default of TMachineInfo.
TMachineInfo MachineOf(const TFields& json)
{
    TMachineInfo machine;
    machine.Processor = json.OptionalText("processor");
    machine.Microcode = json.OptionalText("microcode");
    if (json.Has("logical_processors"))
        machine.LogicalProcessors = json.Int("logical_processors", 0);
    machine.Kernel = json.OptionalText("kernel");
    machine.Architecture = json.OptionalText("architecture");
    machine.Compiler = json.OptionalText("compiler");
    machine.CompilerFlags = json.OptionalText("compiler_flags");
    return machine;
}

// Serves both the sources listed in a start event and the signal events. Fail throws, so the
// optional is only dereferenced when the name was known.
TMachineSignal SignalOf(const TFields& json)
{
    const std::optional<TMachineSignal> signal = SignalNamed(json.Text("signal"));
    if (!signal)
        json.Fail("an unknown machine signal \"" + json.Text("signal") + "\"");
    return *signal;
}

TMachineSignals MachineSignalsOf(const TFields& json)
{
    TMachineSignals signals;
    signals.StartNs = json.Integer("start_ns", 0, INT64_MAX);
    const TLogJson& sources = json.Array("sources");
    for (size_t i = 0; i < sources.size(); ++i) {
        // The element carries its path, so a source without a status is reported as
        // "machine_signals.sources[0].status".
        const TFields source = json.Element("sources", i, sources[i]);
        const std::optional<TSourceStatus> status = SourceStatusNamed(source.Text("status"));
        if (!status)
            source.Fail("an unknown status \"" + source.Text("status") + "\" of a machine signal");
        signals.Sources.push_back({SignalOf(source), *status, source.OptionalText("reason")});
    }
    return signals;
}

TSignalLogEvent SignalEventOf(const TFields& event)
{
    // The signal is read first because it decides which member holds the number of the unit:
    // "controller" for signals counted per controller, "cpu" for the rest.
    const TMachineSignal signal = SignalOf(event);
    return {{event.Integer("time_ns", 0, INT64_MAX), signal,
             event.Int(CountsPerController(signal) ? "controller" : "cpu", 0), event.Integer("rise", 1, INT64_MAX)}};
}

// Format and version are checked before anything else, so that a foreign file or a log of another
// schema is refused for what it is and not for some member it lacks.
TStartEvent StartOf(const TFields& event)
{
    if (event.Text("format") != "vornex-cli-log")
        event.Fail("not a log of vornex-cli (its format is \"" + event.Text("format") + "\")");
    // Integer is given a wide range on purpose: version 4 then gets the message below, which says
    // that 2 to 3 can be read, and not a plain complaint about a number out of range.
    if (const int64_t version = event.Integer("schema_version", 0, INT64_MAX);
        version < OldestSchemaVersion || version > SchemaVersion)
        event.Fail("a log of schema version " + std::to_string(version)
                   + ", which this vornex-cli cannot read (it reads " + std::to_string(OldestSchemaVersion) + " to "
                   + std::to_string(SchemaVersion) + ")");
    TStartEvent start;
    start.Id = event.OptionalText("run");
    start.Time = event.OptionalText("time");
    start.Settings = SettingsOf(event.Object("settings"));
    start.Machine = event.Has("machine") ? MachineOf(event.Object("machine")) : TMachineInfo{};
    const TLogJson& cpus = event.Array("cpus");
    if (cpus.empty())
        event.Fail("a run of no CPU");
    // Each CPU goes into Settings.Cpus and Cpus in the same step, which keeps the two lists in the
    // same order. A CPU listed twice is refused, as it would get two results.
    for (size_t i = 0; i < cpus.size(); ++i) {
        const TFields cpu = event.Element("cpus", i, cpus[i]);
        const int id = cpu.Int("cpu", 0);
        if (std::find(start.Settings.Cpus.begin(), start.Settings.Cpus.end(), id) != start.Settings.Cpus.end())
            event.Fail("CPU " + std::to_string(id) + " is listed twice");
        start.Settings.Cpus.push_back(id);
        TCpuResult& result = start.Cpus.emplace_back();
        result.Cpu = id;
        // -1 stands for a core or package that the log does not give; it is also the lowest value
        // accepted, so a log may state it outright.
        result.Core = cpu.Has("core") ? cpu.Int("core", -1) : -1;
        result.Package = cpu.Has("package") ? cpu.Int("package", -1) : -1;
    }
    if (event.Has("expected")) {
        const TFields expected = event.Object("expected");
        // The JSON object keeps its members sorted by name, so the digests come in that order and
        // not in the order of the line. Text looks each one up again to check that it is a string
        // and to name it if not.
        for (const auto& [name, digest] : expected.Json().items())
            start.Expected.emplace_back(name, expected.Text(name.c_str()));
    }
    start.TimerCostSeconds = event.OptionalNumber("timer_cost_s", 0.0).value_or(0.0);
    start.SensorLine = event.OptionalText("sensors");
    // Without the member the optional stays empty, which keeps a log that says nothing of signals
    // apart from one that lists no sources.
    if (event.Has("machine_signals"))
        start.MachineSignals = MachineSignalsOf(event.Object("machine_signals"));
    return start;
}

// Each reading may be missing or null and is then left empty, not zero. The numbers have no lower
// bound but the finite range, so a temperature below zero is read as it stands.
TIterationSensors SensorsOf(const TFields& event)
{
    return {event.OptionalNumber("clock_mhz"), event.OptionalNumber("temp_c"), event.OptionalNumber("power_w"),
            event.OptionalFlag("throttle_rose")};
}

// The line says whether the iteration was "ok", while the record takes the opposite, hence the
// negation.
TIterationEvent IterationOf(const TFields& event)
{
    const int64_t startNs = event.Integer("start_ns", 0, INT64_MAX);
    const double wall = event.Number("wall_s", 0.0);
    const double cpu = event.Number("cpu_s", 0.0);
    return {event.Int("cpu", 0), event.Integer("iteration", 1, INT64_MAX),
            TIterationRecord(startNs, wall, cpu, !event.Flag("ok")), SensorsOf(event)};
}

std::vector<TBucketCount> BucketsOf(const TFields& event)
{
    std::vector<TBucketCount> buckets;
    const std::string text = event.Text("buckets");
    // The message quotes at most the first 40 characters, since a histogram's text can be long.
    if (!BucketsOfText(text, buckets))
        event.Fail("\"buckets\" must hold a histogram's buckets, not \"" + text.substr(0, 40)
                   + (text.size() > 40 ? "...\"" : "\""));
    return buckets;
}

// The order of the reads matters: "count" is the upper bound for "preempted" and "wrong", and
// "min_s" is the lower bound for "max_s". With a count of 4, a "wrong" of 5 is refused; with a
// "min_s" of 0.5, so is a "max_s" of 0.4.
TSecondEvent SecondOf(const TFields& event)
{
    TSecondEvent second{event.Int("cpu", 0), event.Integer("second", 0, INT64_MAX),
                        event.Integer("first", 1, INT64_MAX)};
    TSummaryTotals& totals = second.Totals;
    totals.Count = event.Integer("count", 1, INT64_MAX);
    totals.Preempted = event.Integer("preempted", 0, totals.Count);
    totals.Sum = event.Number("sum_s", 0.0);
    totals.Min = event.Number("min_s", 0.0);
    totals.Max = event.Number("max_s", totals.Min);
    totals.SquaredDeviations = event.Number("m2_s2", 0.0);
    // The mean is not in the line but worked out from it: a "sum_s" of 2.0 over a "count" of 4
    // gives 0.5. The division is done in long double and rounded to double once.
    totals.Mean = static_cast<double>(totals.Sum / static_cast<long double>(totals.Count));
    second.Wrong = event.Integer("wrong", 0, totals.Count);
    second.Buckets = BucketsOf(event);
    second.Sensors = SensorsOf(event);
    return second;
}

// Core and package must be present here, unlike in an error event, though either may be -1.
TRetestProbe ProbeOf(const TFields& json)
{
    TRetestProbe probe{{json.Int("cpu", 0), json.Int("core", -1), json.Int("package", -1)}};
    const std::string role = json.Text("role");
    const std::optional<TProbeRole> named = ProbeRoleNamed(role);
    if (!named)
        json.Fail("\"retest[].role\" must be own, sibling, other_core or other_package, not \"" + role + "\"");
    probe.Role = *named;
    probe.Runs = json.Int("runs", 0);
    // Bounded by the runs just read, so a probe of 3 runs cannot claim 4 reproductions; the bound
    // also makes the cast to int lossless.
    probe.Reproduced = static_cast<int>(json.Integer("reproduced", 0, probe.Runs));
    probe.Failure = json.OptionalText("failure");
    return probe;
}

// Shared by error and retest events. A missing member and an empty array both give an empty list,
// so callers cannot tell them apart.
TRetest RetestOf(const TFields& event)
{
    TRetest retest;
    if (!event.Has("retest"))
        return retest;
    const TLogJson& probes = event.Array("retest");
    for (size_t i = 0; i < probes.size(); ++i)
        retest.push_back(ProbeOf(event.Element("retest", i, probes[i])));
    return retest;
}

// Empty when the event has no "disagreement"; once the object is there, its "cpus" array is
// required while "settled_by" may be missing.
std::optional<TDisagreement> DisagreementOf(const TFields& event)
{
    if (!event.Has("disagreement"))
        return std::nullopt;
    const TFields json = event.Object("disagreement");
    TDisagreement disagreement;
    const TLogJson& cpus = json.Array("cpus");
    for (size_t i = 0; i < cpus.size(); ++i) {
        // The elements are bare numbers, which TFields cannot wrap, so they are checked by hand.
        // An integer too large for int64_t turns negative in the conversion, as
        // 18446744073709551615 becomes -1, and is refused by the test for less than zero.
        if (!cpus[i].is_number_integer() || cpus[i].get<int64_t>() < 0 || cpus[i].get<int64_t>() > INT32_MAX)
            json.Fail("\"disagreement.cpus\" must hold CPU numbers");
        disagreement.Cpus.push_back(cpus[i].get<int>());
    }
    disagreement.SettledBy = json.OptionalText("settled_by");
    return disagreement;
}

// Core and package fall back to -1 and the mismatch texts to empty strings. "slice" and "seed" are
// handled through Has, so that a missing one is not mistaken for 0.
TErrorEvent ErrorOf(const TFields& event)
{
    TResultError error{event.Int("cpu", 0),
                       event.Has("core") ? event.Int("core", -1) : -1,
                       event.Has("package") ? event.Int("package", -1) : -1,
                       event.Integer("iteration", 0, INT64_MAX),
                       {event.OptionalText("expected"), event.OptionalText("actual"), event.OptionalText("where"),
                        event.OptionalText("variant"),
                        event.Has("slice") ? std::optional(event.Integer("slice", 0, INT64_MAX)) : std::nullopt,
                        event.OptionalText("xor")},
                       RetestOf(event),
                       DisagreementOf(event)};
    if (event.Has("seed"))
        error.Mismatch.Seed = static_cast<uint64_t>(event.Integer("seed", 0, static_cast<int64_t>(MaxSeed)));
    return {std::move(error), event.OptionalFlag("referee").value_or(false)};
}

TRetestEvent RetestEventOf(const TFields& event)
{
    return {{event.Int("cpu", 0), event.Integer("iteration", 0, INT64_MAX), RetestOf(event)}};
}

TSpread SpreadOf(const TFields& json)
{
    return {json.OptionalNumber("min"), json.OptionalNumber("median"), json.OptionalNumber("max")};
}

// No top-level member is required: an end event with none of them reads as a run not stopped
// early, with empty lists.
TEndEvent EndOf(const TFields& event)
{
    TEndEvent end{
        event.OptionalFlag("stopped_early").value_or(false), {}, {}, std::nullopt, event.OptionalText("not_refereed")};
    // Left empty when missing, so that a count that was not logged differs from a count of 0.
    if (event.Has("referee_error_count"))
        end.RefereeErrorCount = event.Integer("referee_error_count", 0, INT64_MAX);
    if (event.Has("error_counts")) {
        const TLogJson& counts = event.Array("error_counts");
        for (size_t i = 0; i < counts.size(); ++i) {
            const TFields count = event.Element("error_counts", i, counts[i]);
            end.ErrorCounts.emplace_back(count.Int("cpu", 0), count.Integer("errors", 0, INT64_MAX));
        }
    }
    if (event.Has("sensors")) {
        const TLogJson& spreads = event.Array("sensors");
        for (size_t i = 0; i < spreads.size(); ++i) {
            const TFields spread = event.Element("sensors", i, spreads[i]);
            // Both spread objects must be there for each listed CPU, but the figures inside them
            // may be missing one by one.
            end.Spreads.emplace_back(spread.Int("cpu", 0),
                                     TCpuSensorSummary{SpreadOf(spread.Object("clock_mhz")),
                                                       SpreadOf(spread.Object("temperature_c")), std::nullopt,
                                                       spread.OptionalNumber("reached_clock_mhz", 0.0)});
        }
    }
    return end;
}

// There are two levels of nothing here. An empty result means that a member is there but could not
// be read, and makes the caller give up the line; an empty field inside the result only means that
// the line does not have that reading.
std::optional<TIterationSensors> FlatSensorsOf(const TFlatLine& event)
{
    TIterationSensors sensors;
    // The condition stores the number and tests it at once. Absent is asked first, so a missing
    // reading leaves its field empty without failing the line.
    for (const auto& [name, value] : {std::pair{"clock_mhz", &sensors.ClockMHz},
                                      {"temp_c", &sensors.TemperatureC},
                                      {"power_w", &sensors.PackageWatts}})
        if (!event.Absent(name) && !(*value = event.Number(name, -std::numeric_limits<double>::max())))
            return std::nullopt;
    if (!event.Absent("throttle_rose") && !(sensors.ThrottleCountersRose = event.Flag("throttle_rose")))
        return std::nullopt;
    return sensors;
}

// The bounds repeat those of IterationOf. Nothing is dereferenced until the one test below has
// found every member.
std::optional<TEvent> FlatIterationOf(const TFlatLine& event)
{
    const std::optional<int64_t> cpu = event.Integer("cpu", 0, INT_MAX);
    const std::optional<int64_t> iteration = event.Integer("iteration", 1, INT64_MAX);
    const std::optional<int64_t> startNs = event.Integer("start_ns", 0, INT64_MAX);
    const std::optional<double> wall = event.Number("wall_s", 0.0);
    const std::optional<double> cpuTime = event.Number("cpu_s", 0.0);
    const std::optional<bool> ok = event.Flag("ok");
    const std::optional<TIterationSensors> sensors = FlatSensorsOf(event);
    if (!cpu || !iteration || !startNs || !wall || !cpuTime || !ok || !sensors)
        return std::nullopt;
    return TIterationEvent{static_cast<int>(*cpu), *iteration, TIterationRecord(*startNs, *wall, *cpuTime, !*ok),
                           *sensors};
}

bool FlatBucketsOf(const TFlatLine& event, std::vector<TBucketCount>& buckets)
{
    const std::optional<std::string_view> text = event.Text("buckets");
    return text && BucketsOfText(*text, buckets);
}

std::optional<TEvent> FlatSecondOf(const TFlatLine& event)
{
    const std::optional<int64_t> cpu = event.Integer("cpu", 0, INT_MAX);
    const std::optional<int64_t> second = event.Integer("second", 0, INT64_MAX);
    const std::optional<int64_t> first = event.Integer("first", 1, INT64_MAX);
    const std::optional<int64_t> count = event.Integer("count", 1, INT64_MAX);
    // The 0 only stands in as a bound when "count" could not be read; the line is then given up
    // below in any case.
    const std::optional<int64_t> preempted = event.Integer("preempted", 0, count.value_or(0));
    const std::optional<int64_t> wrong = event.Integer("wrong", 0, count.value_or(0));
    const std::optional<double> sum = event.Number("sum_s", 0.0);
    const std::optional<double> min = event.Number("min_s", 0.0);
    const std::optional<double> max = event.Number("max_s", min.value_or(0.0));
    const std::optional<double> deviations = event.Number("m2_s2", 0.0);
    const std::optional<TIterationSensors> sensors = FlatSensorsOf(event);
    TSecondEvent parsed{static_cast<int>(cpu.value_or(0)), second.value_or(0), first.value_or(1)};
    // The buckets come last in the chain, so their text is only parsed once the other members have
    // been read.
    if (!cpu || !second || !first || !count || !preempted || !wrong || !sum || !min || !max || !deviations || !sensors
        || !FlatBucketsOf(event, parsed.Buckets))
        return std::nullopt;
    const long double total = *sum;
    // The values go in by position, with the mean fifth, and several are doubles: a new order of
    // members in TSummaryTotals could swap them without an error. The mean is worked out as in
    // SecondOf.
    parsed.Totals = {*count,      total,     *min, *max, static_cast<double>(total / static_cast<long double>(*count)),
                     *deviations, *preempted};
    parsed.Wrong = *wrong;
    parsed.Sensors = *sensors;
    return parsed;
}

} // namespace

// An empty result does not mean a bad line: kinds other than these two end here as well, and only
// EventOf can tell which it is.
std::optional<TEvent> FlatEventOf(const TFlatLine& event, const std::string& kind)
{
    if (kind == "iteration")
        return FlatIterationOf(event);
    if (kind == "second")
        return FlatSecondOf(event);
    return std::nullopt;
}

TEvent EventOf(const TFields& event, const std::string& kind)
{
    if (kind == "start")
        return StartOf(event);
    if (kind == "iteration")
        return IterationOf(event);
    if (kind == "second")
        return SecondOf(event);
    if (kind == "error")
        return ErrorOf(event);
    if (kind == "retest")
        return RetestEventOf(event);
    // The CPU is required, but a failure without a message is accepted and gets an empty one.
    if (kind == "failure")
        return TFailureEvent{event.Int("cpu", 0), event.OptionalText("message")};
    if (kind == "signal")
        return SignalEventOf(event);
    if (kind == "end")
        return EndOf(event);
    // Fail does not return, which is why no value follows it.
    event.Fail("an unknown event \"" + kind + "\"");
}

} // namespace vornex
