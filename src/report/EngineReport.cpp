/*
 * Turns a run, or the runs read back from a log, into text for people: a table row per CPU, notes
 * on wrong results and slow CPUs, sensor figures, and a verdict with its reason. EngineSummaryText
 * and LogReportText both build on EngineSummaryBody, which joins lines from small helpers; several
 * return an empty string when they have nothing to say. Nothing is kept between calls. The
 * summary's per-CPU vectors are read with the index of the result's CPUs, so both must come from
 * the same run, in the same order.
 */
#include "report/EngineReport.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "burn/CpuList.h"
#include "report/BurnTexts.h"
#include "report/MachineSignalTexts.h"
#include "report/SensorTexts.h"

namespace vornex {

namespace {

using TJson = nlohmann::ordered_json;

// A column of the tables: right-aligned in its width, and parted from the column before by a
// blank however wide its figure grows (a locale's separators widen it too).
std::string Padded(const std::string& text, size_t width)
{
    // The column grows rather than cuts: "12.34" in width 12 gets seven blanks, while a text of 12
    // characters or more gets one and pushes the rest of the row to the right.
    return text.size() >= width ? " " + text : std::string(width - text.size(), ' ') + text;
}

// One row under TableHeader. The whole numbers at the front take 4, 5, 5, 11 and 7 characters and
// each time takes 11, so a changed width needs the same change in the header.
std::string CpuLine(const TCpuResult& cpu, const TTimeStatistics& statistics, const TFormatSettings& settings)
{
    const auto seconds = [&](double value) { return Padded(FormatFloatNumber(value, 10, 6, settings), 11); };
    const auto percent = [&](double value) { return Padded(FormatFloatNumber(value, 10, 1, settings), 7); };
    char ids[64];
    // The casts make the arguments match %lld whatever integer type the counts have, and snprintf
    // cuts at the buffer's end instead of writing past it.
    std::snprintf(ids, sizeof ids, "%4d %4d %4d %10lld %6lld", cpu.Cpu, cpu.Core, cpu.Package,
                  static_cast<long long>(statistics.Count), static_cast<long long>(cpu.ErrorCount));
    char counts[32];
    std::snprintf(counts, sizeof counts, " %8lld %9lld", static_cast<long long>(statistics.Outliers),
                  static_cast<long long>(statistics.Preempted));
    // ids and counts are char arrays and need a std::string beside them to be joined. The
    // coefficient of variation is a fraction, hence the factor: 0.034 prints as 3.4.
    return ids + seconds(statistics.Median) + seconds(statistics.Min) + seconds(statistics.Max) + seconds(statistics.P5)
        + seconds(statistics.P95) + percent(statistics.StabilityPct)
        + percent(100.0 * statistics.CoefficientOfVariation) + counts;
}

constexpr const char* TableHeader = " cpu core  pkg iterations errors   median s      min s      max s       "
                                    "p5 s      p95 s stab % cv %   outliers preempted";
// Wider than any rate's unit, so that a blank always parts it from the column before.
constexpr size_t ThroughputWidth = 12;

// The work each CPU did per second, in the workload's own rate: "12.34" under "GFLOP/s".
std::string ThroughputCell(const std::optional<double>& throughput, const TFormatSettings& settings)
{
    // A missing rate prints as a dash, which keeps the column in place; a measured zero still
    // prints as a figure.
    return Padded(throughput ? FormatFloatNumber(*throughput, 10, 2, settings) : "-", ThroughputWidth);
}

std::string WarningLines(const TEngineResult& result, const TRunSummary& summary, const TFormatSettings& settings)
{
    std::string text;
    // The cost is held in seconds and told in nanoseconds: 2.5e-8 becomes 25 ns.
    if (summary.TimerDominates)
        text += "Warning: the median iteration is shorter than "
            + FormatFloatNumber(TimerDominanceFactor, 10, 0, settings) + " times the stopwatch's own cost ("
            + FormatFloatNumber(result.TimerCostSeconds * 1e9, 10, 0, settings)
            + " ns): the timer dominates these figures.\n";
    // A CPU that failed keeps its row in the table; this line tells why its figures stop early.
    for (const TCpuResult& cpu : result.Cpus)
        if (!cpu.Failure.empty())
            text += "CPU " + std::to_string(cpu.Cpu) + " ended early: " + cpu.Failure + "\n";
    return text;
}

// " (a; b)" of the parts that are not empty.
std::string Bracketed(std::initializer_list<std::string> parts)
{
    // The separator goes in only once some text stands, so an empty part leaves no stray "; ": the
    // parts "", "b", "", "c" give " (b; c)". If all parts are empty, the brackets remain, as "
    // ()".
    std::string text;
    for (const std::string& part : parts)
        if (!part.empty())
            text += (text.empty() ? "" : "; ") + part;
    return " (" + text + ")";
}

// "CPU 0 is 39.2 % slower than its peers", for a strict run, where it weighs in the verdict.
std::string SlowerCpusText(const TRunSummary& summary, const TEngineResult& result, const TFormatSettings& settings)
{
    if (!result.Settings.Strict)
        return {};
    std::string text;
    // Slow has an optional entry per CPU, set where that CPU is slow. The index leads to the CPU's
    // number, which need not equal the index.
    for (size_t i = 0; i < summary.Slow.size(); ++i)
        if (summary.Slow[i])
            text += (text.empty() ? "CPU " : ", CPU ") + std::to_string(result.Cpus[i].Cpu) + " is "
                + FormatFloatNumber(summary.Slow[i]->AbovePeersPct, 10, 1, settings) + " % slower than its peers";
    return text;
}

std::string CpusWithErrors(const TEngineResult& result)
{
    // A tested CPU is judged by its error count, not by how many errors its list holds.
    std::vector<int> cpus;
    for (const TCpuResult& cpu : result.Cpus)
        if (cpu.ErrorCount > 0)
            cpus.push_back(cpu.Cpu);
    for (const TResultError& error : result.RefereeErrors)
        cpus.push_back(error.Cpu);
    // std::unique drops only neighbouring duplicates, so the sort has to come first: 7, 2, 7
    // becomes 2, 7, 7 and then 2, 7. A CPU can come in more than once through several referee
    // errors.
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return FormatCpuList(cpus);
}

std::string NotRefereedText(const TEngineResult& result)
{
    return result.NotRefereed.empty() ? std::string() : "not refereed: " + result.NotRefereed;
}

// "3 wrong results on CPU 7, scope core"; nothing without one.
std::string WrongResultsText(const TRunSummary& summary, const TEngineResult& result)
{
    if (summary.WrongResults == 0)
        return {};
    std::string text = std::to_string(summary.WrongResults) + " wrong result" + (summary.WrongResults == 1 ? "" : "s")
        + " on CPU " + CpusWithErrors(result);
    // The scope is optional and is read below, so this test must stay ahead of both uses.
    if (!summary.Scope)
        return text;
    if (summary.Scope->Scope == TFaultScope::Every)
        return text + ": every CPU tried fails alike, likely software or configuration rather than a defective core";
    return text + ", scope " + ScopeName(summary.Scope->Scope);
}

// A CPU whose throttle count is not known is passed over like one with a count of zero; the list
// names those with at least one throttled iteration.
std::string ThrottledCpus(const TEngineResult& result, const TRunSummary& summary)
{
    std::vector<int> cpus;
    for (size_t i = 0; i < result.Cpus.size(); ++i)
        if (summary.Sensors[i].Throttled.value_or(0) > 0)
            cpus.push_back(result.Cpus[i].Cpu);
    return FormatCpuList(cpus);
}

// Decides whether the sensor table is printed at all. A throttle count of zero makes a sensor
// known, since the optional is tested and not its value.
bool AnySensorKnown(const TRunSummary& summary)
{
    for (const TCpuSensorSummary& sensors : summary.Sensors)
        if (sensors.ClockMHz.Median || sensors.TemperatureC.Median || sensors.Throttled)
            return true;
    return false;
}

// "Reached clock while alone: CPU 0 4,512 MHz, CPU 1 4,200 MHz (highest 4,512 MHz)", for a run of
// one CPU at a time only, where a CPU ran alone.
std::string ReachedClockLine(const TEngineResult& result, const TRunSummary& summary, const TFormatSettings& settings)
{
    if (!result.Settings.OneAtATime)
        return {};
    const std::optional<double> highest = HighestReachedClock(summary);
    // Past this point at least one CPU has a reached clock, so the highest can be read; single
    // CPUs may still print as "unknown".
    if (!highest)
        return "Reached clock while alone: not known, no clock sensor was read\n";
    const auto mhz = [&](double value) { return FormatFloatNumber(value, 10, 0, settings) + " MHz"; };
    std::string line = "Reached clock while alone: ";
    for (size_t i = 0; i < result.Cpus.size(); ++i) {
        const std::optional<double>& reached = summary.Sensors[i].ReachedClockMHz;
        line += (i == 0 ? "CPU " : ", CPU ") + std::to_string(result.Cpus[i].Cpu) + " "
            + (reached ? mhz(*reached) : "unknown");
    }
    return line + " (highest " + mhz(*highest) + ")\n";
}

constexpr const char* SensorHeader = " cpu  clock MHz:  min   median      max   temp C:  min median    max  throttled";

std::string SensorLine(const TCpuResult& cpu, const TCpuSensorSummary& sensors, const TFormatSettings& settings)
{
    // A missing figure becomes a dash of the same width, so the columns after it do not shift.
    const auto figure = [&](const std::optional<double>& value, int decimals, size_t width) {
        return Padded(value ? FormatFloatNumber(*value, 10, decimals, settings) : "-", width);
    };
    char id[16];
    std::snprintf(id, sizeof id, "%4d", cpu.Cpu);
    // The first clock figure is 17 wide because its column also spans the words "clock MHz:" in
    // SensorHeader. Clocks print whole, temperatures with one decimal.
    return id + figure(sensors.ClockMHz.Min, 0, 17) + figure(sensors.ClockMHz.Median, 0, 9)
        + figure(sensors.ClockMHz.Max, 0, 9) + figure(sensors.TemperatureC.Min, 1, 14)
        + figure(sensors.TemperatureC.Median, 1, 7) + figure(sensors.TemperatureC.Max, 1, 7)
        + Padded(sensors.Throttled ? std::to_string(*sensors.Throttled) : "-", 11);
}

// "Seed 1234, code path avx2 on CPU 0-3, sse2 on CPU 4": what replays a seeded run's inputs.
std::string SeedLine(const TEngineResult& result)
{
    if (!IsSeeded(*result.Settings.Workload))
        return {};
    // The map groups the CPUs by code path and orders the paths by name, so avx2 comes before sse2
    // whichever CPU ran it. CPUs with no recorded path are left out.
    std::map<std::string, std::vector<int>> cpusByVariant;
    for (const TCpuResult& cpu : result.Cpus)
        if (!cpu.Variant.empty())
            cpusByVariant[cpu.Variant].push_back(cpu.Cpu);
    std::string line = "Seed " + std::to_string(result.Settings.Seed);
    // The line itself tells whether a path was already added: until " on CPU " occurs in it the
    // path gets ", code path " in front, and after that a plain comma.
    for (const auto& [variant, cpus] : cpusByVariant)
        line += (line.find(" on CPU ") == std::string::npos ? ", code path " : ", ") + variant + " on CPU "
            + FormatCpuList(cpus);
    return line + "\n";
}

std::string CpuPlace(const TCpuTopology& place)
{
    return "CPU " + std::to_string(place.Cpu);
}

// What a wrong reference pass disagreed with, or that a CPU no worker burned computed it.
std::string FindingLine(const TResultError& error, bool tested)
{
    std::string line;
    // A disagreement nothing settled is told once, by the lower-numbered of the two.
    const bool told = error.Disagreement && error.Disagreement->SettledBy.empty() && error.Disagreement->Cpus.size() > 1
        && error.Disagreement->Cpus[1] < error.Cpu;
    // With Cpus[1] = 2 and error.Cpu = 5, an unsettled disagreement is skipped here and left to
    // CPU 2's error. In that one Cpus[1] is 5, told is false, and the line is written.
    if (error.Disagreement && !told)
        line = DisagreementText(*error.Disagreement, error.Mismatch.Slice);
    // This part does not depend on told, so an untested CPU's expected and actual values are given
    // even where the disagreement itself is told elsewhere.
    if (!tested)
        line += (line.empty() ? "" : "; ") + std::string("CPU ") + std::to_string(error.Cpu)
            + " referees and is not tested: expected " + error.Mismatch.Expected + ", actual " + error.Mismatch.Actual;
    // A line end follows only real text, so RetestLines can join the pieces without blank lines
    // between them.
    return line.empty() ? line : line + "\n";
}

std::string RetestLine(const TResultError& error)
{
    if (error.Retest.empty())
        return {};
    return "Retest of CPU " + std::to_string(error.Cpu) + "'s wrong result (iteration "
        + std::to_string(error.Iteration) + "): " + RetestText(error.Retest) + "\n";
}

// A line for each disagreement and each CPU's retested wrong result, then the scope of every
// wrong result.
std::string RetestLines(const TEngineResult& result, const TRunSummary& summary)
{
    // Each error's finding is followed at once by its own retest. Referee errors are passed as not
    // tested, which makes FindingLine add their values.
    std::string text;
    for (const TCpuResult& cpu : result.Cpus)
        for (const TResultError& error : cpu.Errors)
            text += FindingLine(error, true) + RetestLine(error);
    for (const TResultError& error : result.RefereeErrors)
        text += FindingLine(error, false) + RetestLine(error);
    if (summary.Scope)
        text += ScopeLine(*summary.Scope) + "\n";
    return text;
}

// Leaves the verdict out, so that LogReportText can put its line on earlier runs between this text
// and the verdict.
std::string EngineSummaryBody(const TEngineResult& result, const TRunSummary& summary, const TFormatSettings& settings)
{
    std::string text = SummaryText(summary.Overall, settings);
    // The blank in front and a width one smaller add up to ThroughputWidth: "GFLOP/s" has 7
    // characters, is padded to 11 and ends up 12 wide, like the cells below it.
    text += TableHeader + (" " + Padded(result.Settings.Workload->Rate.Unit, ThroughputWidth - 1)) + "\n";
    for (size_t i = 0; i < result.Cpus.size(); ++i)
        text += CpuLine(result.Cpus[i], summary.PerCpu[i], settings) + ThroughputCell(summary.Throughput[i], settings)
            + "\n";
    text += SeedLine(result);
    for (size_t i = 0; i < summary.Slow.size(); ++i)
        if (summary.Slow[i])
            text += SlowCpuLine(result.Cpus[i].Cpu, *summary.Slow[i], settings) + "\n";
    text += RetestLines(result, summary);
    if (AnySensorKnown(summary)) {
        text += std::string(SensorHeader) + "\n";
        for (size_t i = 0; i < result.Cpus.size(); ++i)
            text += SensorLine(result.Cpus[i], summary.Sensors[i], settings) + "\n";
    }
    text += ReachedClockLine(result, summary, settings);
    return text + MachineSignalLines(result, settings) + WarningLines(result, summary, settings);
}

// With several runs, a line for each: its number, id, start, CPUs, iterations and verdict.
std::string RunLines(const std::vector<TLoggedRun>& runs, const TFormatSettings& settings)
{
    // A single run needs no list, as the summary that follows already tells it.
    if (runs.size() < 2)
        return {};
    std::string text;
    // Runs are numbered from 1 by their place in the log. An empty id or time is skipped together
    // with its comma.
    for (size_t i = 0; i < runs.size(); ++i) {
        const TLoggedRun& run = runs[i];
        const int64_t iterations = run.Summary.Overall.Done;
        text += "Run " + std::to_string(i + 1) + " of " + std::to_string(runs.size())
            + (run.Id.empty() ? "" : ", id " + run.Id) + (run.Time.empty() ? "" : ", " + run.Time) + ": CPUs "
            + FormatCpuList(run.Result.Settings.Cpus) + ", " + std::to_string(iterations)
            + (iterations == 1 ? " iteration, " : " iterations, ") + VerdictName(run.Summary.Verdict)
            + VerdictReason(run.Summary, run.Result, settings) + "\n";
    }
    return text;
}

// The verdict is the last run's; one that did not pass before it must not go unseen.
std::string EarlierRunsLine(const std::vector<TLoggedRun>& runs)
{
    std::string named;
    int count = 0;
    // Comparing i + 1 leaves out the last run and also holds for an empty list, where size() - 1
    // would wrap round to a huge number. For Fail, Pass, Fail, run 1 alone is named.
    for (size_t i = 0; i + 1 < runs.size(); ++i)
        if (runs[i].Summary.Verdict != TVerdict::Pass) {
            named += std::string(count++ == 0 ? "" : ", ") + "run " + std::to_string(i + 1) + " ("
                + VerdictName(runs[i].Summary.Verdict) + ")";
        }
    if (count == 0)
        return {};
    return std::string(count == 1 ? "An earlier run in this log did not pass: "
                                  : "Earlier runs in this log did not pass: ")
        + named + "; the verdict below is the last run's.\n";
}

} // namespace

std::optional<double> HighestReachedClock(const TRunSummary& summary)
{
    std::optional<double> highest;
    // value_or seeds the maximum with the reading at hand, so no invented start value can win:
    // unset, 4200, 4512 gives 4200 and then 4512.
    for (const TCpuSensorSummary& sensors : summary.Sensors)
        if (sensors.ReachedClockMHz)
            highest = std::max(highest.value_or(*sensors.ReachedClockMHz), *sensors.ReachedClockMHz);
    return highest;
}

std::string VerdictLine(const TRunSummary& summary, const TEngineResult& result, const TFormatSettings& settings)
{
    std::string line
        = std::string("Verdict: ") + VerdictName(summary.Verdict) + VerdictReason(summary, result, settings);
    // Throttling is added after the reason whatever the verdict is, so a run that passed shows it
    // too.
    if (summary.Throttled > 0)
        line += "; " + std::to_string(summary.Throttled) + " iteration" + (summary.Throttled == 1 ? "" : "s")
            + " throttled on CPU " + ThrottledCpus(result, summary);
    return line;
}

// Words the reason for a verdict the summary already holds. The verdict is not judged again; the
// settings are consulted to choose which reasons to name.
std::string VerdictReason(const TRunSummary& summary, const TEngineResult& result, const TFormatSettings& settings)
{
    const auto percent = [&](double value) { return FormatFloatNumber(value, 10, 1, settings) + " %"; };
    switch (summary.Verdict) {
    case TVerdict::Fail: return Bracketed({WrongResultsText(summary, result), HardwareErrorsText(summary, result)});
    case TVerdict::Unstable:
        // Stability is a reason only when it lies below the demanded minimum and the workload's
        // times do not vary by design: 91.2 against 95 gives "stability 91.2 % on CPU 3, below
        // 95.0 %". An unset least stable CPU prints as -1.
        return Bracketed({summary.StabilityPct >= result.Settings.MinStabilityPct || result.Settings.Workload->TimesVary
                              ? ""
                              : "stability " + percent(summary.StabilityPct) + " on CPU "
                                  + std::to_string(summary.LeastStableCpu.value_or(-1)) + ", below "
                                  + percent(result.Settings.MinStabilityPct),
                          HardwareErrorsText(summary, result), SlowerCpusText(summary, result, settings),
                          NotRefereedText(result)});
    case TVerdict::Incomplete:
        // The first test that holds gives the reason, so their order is a ranking: a log that ends
        // too soon comes before a stopped run, and an idle CPU before one that ended early. The
        // last return is the fallback and names ShortCpus without testing it.
        if (!result.Ended)
            return " (the log ends before the run did)";
        if (result.StoppedEarly)
            return " (the run was stopped early)";
        if (!summary.IdleCpus.empty())
            return " (CPU " + FormatCpuList(summary.IdleCpus) + " did no iteration)";
        return " (CPU " + FormatCpuList(summary.ShortCpus) + " ended early)";
    case TVerdict::Pass:
        // The first part is never empty here, so a pass always has something in its brackets.
        return Bracketed({result.Settings.Workload->TimesVary
                              ? "stability not judged: the kernels' times differ by design"
                              : "stability " + percent(summary.StabilityPct),
                          NotRefereedText(result)});
    }
    return {};
}

std::string EngineSummaryText(const TEngineResult& result, const TRunSummary& summary, const TFormatSettings& settings)
{
    return EngineSummaryBody(result, summary, settings) + VerdictLine(summary, result, settings) + "\n";
}

std::string LogReportText(const TEventLogContents& log, const TRunSummary& summary, const TFormatSettings& settings)
{
    // The summary must be the one made for log.Last, while the listed runs bring their own. The
    // line on earlier runs speaks of "the verdict below", so it has to stand before VerdictLine.
    return RunLines(log.Runs, settings) + EngineSummaryBody(log.Last, summary, settings) + EarlierRunsLine(log.Runs)
        + VerdictLine(summary, log.Last, settings) + "\n";
}

std::string MismatchPlace(const TMismatch& mismatch)
{
    std::string place = mismatch.Where;
    const auto add = [&place](const std::string& text) { place += (place.empty() ? "" : ", ") + text; };
    if (!mismatch.Variant.empty())
        add(mismatch.Variant);
    // The slice is tested for being there, not for its value, so slice 0 is named as well.
    if (mismatch.Slice)
        add("slice " + std::to_string(*mismatch.Slice));
    if (!mismatch.Xor.empty())
        add("xor " + mismatch.Xor);
    return place;
}

std::string ScopeText(const TFailureScope& scope)
{
    std::vector<int> cpus;
    std::vector<int> cores;
    for (const TCpuTopology& place : scope.Failing) {
        cpus.push_back(place.Cpu);
        // A negative core number is treated as not known and kept out of the list.
        if (place.Core >= 0)
            cores.push_back(place.Core);
    }
    // Failing must hold at least one CPU, as front() of an empty vector is undefined. The first
    // entry's core and package stand for the whole group in the cases that name them.
    const TCpuTopology& first = scope.Failing.front();
    const std::string package = std::to_string(first.Package);
    switch (scope.Scope) {
    case TFaultScope::Cpu:
        return "CPU " + std::to_string(first.Cpu) + " alone"
            + (first.Core >= 0 ? " (core " + std::to_string(first.Core) + " of package " + package + ")" : "");
    case TFaultScope::Core:
        return "core " + std::to_string(first.Core) + " of package " + package + " (CPU " + FormatCpuList(cpus) + ")";
    case TFaultScope::Package:
        // CPUs can share a core: with CPUs 3 and 7 on core 3 and CPU 2 on core 2, the cores may
        // arrive as 3, 3, 2 and are thinned to 2, 3. FormatCpuList then serves for core numbers
        // too.
        std::sort(cores.begin(), cores.end());
        cores.erase(std::unique(cores.begin(), cores.end()), cores.end());
        return "package " + package + " (CPU " + FormatCpuList(cpus)
            + (cores.empty() ? "" : " on cores " + FormatCpuList(cores)) + ")";
    case TFaultScope::Packages: return "CPU " + FormatCpuList(cpus) + " on several packages";
    case TFaultScope::Every: return "every CPU tried (CPU " + FormatCpuList(cpus) + ")";
    }
    return {};
}

std::string ScopeLine(const TFailureScope& scope)
{
    // WrongResultsText words the same conclusion for the verdict, so a change to one belongs in
    // the other.
    return "Scope: " + ScopeText(scope)
        + (scope.Scope == TFaultScope::Every
               ? " fails alike: likely software or configuration rather than a defective core"
               : "");
}

std::string SlowCpuLine(int cpu, const TSlowCpu& slow, const TFormatSettings& settings)
{
    const auto figure = [&](double value, int decimals) { return FormatFloatNumber(value, 10, decimals, settings); };
    std::string causes;
    for (const TSlowCause cause : slow.Causes) {
        causes += causes.empty() ? "" : "; ";
        switch (cause) {
        case TSlowCause::Preempted:
            causes += "preempted in " + figure(slow.PreemptedPct, 0) + " % of its iterations";
            break;
        case TSlowCause::LowerClock:
            // Both clocks are optional; value_or turns a missing one into 0 instead of reading an
            // unset value.
            causes += "clock " + figure(slow.ClockMHz.value_or(0.0), 0) + " MHz against its peers' "
                + figure(slow.PeersClockMHz.value_or(0.0), 0) + " MHz";
            break;
        case TSlowCause::Throttled:
            causes
                += "throttled in " + std::to_string(slow.Throttled) + " iteration" + (slow.Throttled == 1 ? "" : "s");
            break;
        }
    }
    return "CPU " + std::to_string(cpu) + " is slow: " + figure(slow.AbovePeersPct, 1) + " % above its peers' median ("
        + (causes.empty() ? "cause unknown" : causes) + ")";
}

std::string RetestText(const TRetest& retest)
{
    std::string text;
    for (const TRetestProbe& probe : retest) {
        // A probe that failed gives its reason in place of a count, since a count of 0 would read
        // like a retest that reproduced nothing.
        const std::string counts = probe.Failure.empty()
            ? std::to_string(probe.Reproduced) + "/" + std::to_string(probe.Runs)
            : "not run (" + probe.Failure + ")";
        // The text for Own has no "; " in front, so its probe has to come first in the list; the
        // other roles bring their own separator.
        switch (probe.Role) {
        case TProbeRole::Own: text += counts + " on " + CpuPlace(probe.Place); break;
        case TProbeRole::Sibling: text += "; sibling " + CpuPlace(probe.Place) + ": " + counts; break;
        case TProbeRole::OtherCore: text += "; other core, " + CpuPlace(probe.Place) + ": " + counts; break;
        case TProbeRole::OtherPackage: text += "; other package, " + CpuPlace(probe.Place) + ": " + counts; break;
        }
    }
    return text;
}

} // namespace vornex
