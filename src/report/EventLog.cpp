/*
 * Writes a run to a log as one JSON object per line, each line carrying the run's id. Lines gather
 * in FPending: iterations and seconds, the frequent ones, leave it in large pieces, while the
 * other events flush at once and take the waiting lines with them, so the file keeps the order of
 * the calls. The constructor takes the file's lock before anything is written. Start belongs first
 * and End last, an order that is left to the caller. FPending is shared by the methods without a
 * lock of its own, so calls must not overlap.
 */
#include "report/EventLog.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>

#include "common/Exceptions.h"
#include "common/MachineNumber.h"
#include "report/BucketText.h"
#include "report/EngineReport.h"
#include "report/MachineSignalTexts.h"
#include "report/SensorTexts.h"

namespace vornex {

namespace {

using TJson = nlohmann::ordered_json;

// A threshold and not a limit: it is tested after a whole line was added, so a piece can be larger
// by part of that line.
constexpr size_t PendingPieceBytes = size_t{64} * 1024;

std::string UtcNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // gmtime_r fills the caller's own struct, where gmtime would share a static one between
    // threads. The text has 20 characters and fits the buffer with room to spare.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A figure JSON cannot hold is left out, as unknown.
void AppendSensor(std::string& line, const char* name, const std::optional<double>& value)
{
    // JSON has no infinity or NaN. The name brings its own comma and key, so leaving before it is
    // added keeps the line well formed.
    if (!value || !std::isfinite(*value))
        return;
    line += name;
    AppendShortest(line, *value);
}

TJson SpreadJson(const TSpread& spread)
{
    TJson json = TJson::object();
    // All three keys are written, with null for an unknown figure. Spelling out the first
    // std::pair lets the braces after it take the same type.
    for (const auto& [name, value] : {std::pair{"min", spread.Min}, {"median", spread.Median}, {"max", spread.Max}})
        json[name] = value ? TJson(*value) : TJson(nullptr);
    return json;
}

// Short, as every line carries it; random, so that no two runs in one log share it, whichever
// machine wrote them.
std::string NewRunId()
{
    std::random_device source;
    char text[16];
    // Padding with zeros gives eight hex digits at any value: 255 becomes "000000ff". Such an id
    // needs no escaping, which the lines built by hand rely on.
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(source()));
    return text;
}

} // namespace

TEventLog::TEventLog(const std::string& fileName) : FFile(fileName), FRunId(NewRunId())
{
    // The lock comes before the look at the file's end, as another writer could be in the middle
    // of a line. The line end set below waits in FPending and goes out with the first write.
    if (!FFile.TryLock())
        throw Exception("the log \"" + fileName
                        + "\" is being written by another vornex-cli; a log takes one run at a time");
    // A run cut off mid-line (a full disk, a crash) must not have the next run's start glued on.
    if (!FFile.EndsWithLineEnd())
        FPending = "\n";
}

void TEventLog::Start(const TEngineResult& result, const TMachineInfo& machine)
{
    TJson cpus = TJson::array();
    for (const TCpuResult& cpu : result.Cpus)
        cpus.push_back({{"cpu", cpu.Cpu}, {"core", cpu.Core}, {"package", cpu.Package}});
    TJson expected = TJson::object();
    for (const auto& [name, digest] : result.Expected)
        expected[name] = digest;
    // ordered_json keeps the keys in the order given here, so each line begins with its event and
    // run.
    TJson event = {{"event", "start"},
                   {"run", FRunId},
                   {"format", "vornex-cli-log"},
                   {"schema_version", 3},
                   {"time", UtcNow()},
                   {"settings", SettingsJson(result.Settings)},
                   {"machine", MachineJson(machine)},
                   {"cpus", cpus}};
    // A seeded kernel's answer changes every slice: it has none for the whole run to write.
    if (!expected.empty())
        event["expected"] = expected;
    event["timer_cost_s"] = result.TimerCostSeconds;
    event["sensors"] = SensorLineOf(result);
    if (result.MachineSignals)
        event["machine_signals"]
            = {{"start_ns", result.MachineSignals->StartNs}, {"sources", SourcesJson(*result.MachineSignals)}};
    FPending += event.dump() + "\n";
    Flush();
}

// The line is built as text straight in FPending, without a JSON object in between. Each literal
// closes the value before it and opens the next, so the steps cannot be reordered freely. The
// index counts from 0 and the log from 1: index 0 is written as iteration 1.
void TEventLog::Iteration(int cpu, int64_t index, const TIterationRecord& record, const TIterationSensors& sensors)
{
    FPending += R"({"event":"iteration","run":")";
    FPending += FRunId;
    FPending += R"(","cpu":)";
    AppendShortest(FPending, cpu);
    FPending += R"(,"iteration":)";
    AppendShortest(FPending, index + 1);
    FPending += R"(,"start_ns":)";
    AppendShortest(FPending, record.StartNs());
    FPending += R"(,"wall_s":)";
    AppendShortest(FPending, record.WallSeconds);
    FPending += R"(,"cpu_s":)";
    AppendShortest(FPending, record.CpuSeconds);
    AppendSensors(sensors);
    FPending += record.Wrong() ? R"(,"ok":false})"
                                 "\n"
                               : R"(,"ok":true})"
                                 "\n";
    WriteWhenLarge();
}

// A second's spread of times costs some 2.5 bytes a bucket (BucketText.h): about a kilobyte.
void TEventLog::Second(int cpu, const TLoggedSecond& second)
{
    const TSummaryTotals& totals = second.Times.Totals();
    FPending += R"({"event":"second","run":")";
    FPending += FRunId;
    // The cpu entry has to stay first, because its literal begins with the quote that closes the
    // run id.
    const std::pair<const char*, int64_t> counts[] = {
        {R"(","cpu":)", cpu},           {R"(,"second":)", second.Second},       {R"(,"first":)", second.FirstIteration},
        {R"(,"count":)", totals.Count}, {R"(,"preempted":)", totals.Preempted}, {R"(,"wrong":)", second.Wrong}};
    for (const auto& [name, value] : counts) {
        FPending += name;
        AppendShortest(FPending, value);
    }
    // The cast makes the first pair hold a double, the type the other pairs then take.
    for (const auto& [name, value] : {std::pair{R"(,"sum_s":)", static_cast<double>(totals.Sum)},
                                      {R"(,"min_s":)", totals.Min},
                                      {R"(,"max_s":)", totals.Max},
                                      {R"(,"m2_s2":)", totals.SquaredDeviations}}) {
        FPending += name;
        AppendShortest(FPending, value);
    }
    FPending += R"(,"buckets":")";
    // The bucket text goes between the quotes unescaped, so it must hold neither a quote nor a
    // backslash.
    AppendBucketText(FPending, second.Times.Histogram());
    FPending += '"';
    AppendSensors(second.Sensors);
    FPending += "}\n";
    WriteWhenLarge();
}

void TEventLog::AppendSensors(const TIterationSensors& sensors)
{
    AppendSensor(FPending, R"(,"clock_mhz":)", sensors.ClockMHz);
    AppendSensor(FPending, R"(,"temp_c":)", sensors.TemperatureC);
    AppendSensor(FPending, R"(,"power_w":)", sensors.PackageWatts);
    // Three states are kept apart: no key when the counters are unknown, false when they did not
    // rise, true when they did.
    if (sensors.ThrottleCountersRose)
        FPending += *sensors.ThrottleCountersRose ? R"(,"throttle_rose":true)" : R"(,"throttle_rose":false)";
}

// The lines of millions of short iterations reach the file in pieces, never held at once; the
// next Flush makes them durable.
void TEventLog::WriteWhenLarge()
{
    if (FPending.size() >= PendingPieceBytes) {
        FFile.Write(FPending);
        FPending.clear();
    }
}

void TEventLog::Error(const TResultError& error, bool tested)
{
    TJson event = {{"event", "error"}, {"run", FRunId}};
    // update merges the error's keys in after the event and run, and would replace a key of the
    // same name.
    event.update(ErrorJson(error));
    if (!tested)
        event["referee"] = true;
    FPending += event.dump() + "\n";
    Flush();
}

void TEventLog::Retest(const TRetestReport& report)
{
    // A result error that holds nothing but the retest is passed through ErrorJson, so a retest
    // has the same layout in this event as in an error.
    TResultError error;
    error.Retest = report.Retest;
    TJson event = {{"event", "retest"}, {"run", FRunId}, {"cpu", report.Cpu}, {"iteration", report.Iteration}};
    event["retest"] = ErrorJson(error)["retest"];
    FPending += event.dump() + "\n";
    Flush();
}

void TEventLog::Failure(int cpu, const std::string& message)
{
    // dump escapes quotes and line breaks in the message, which keeps the event on one line.
    FPending += TJson({{"event", "failure"}, {"run", FRunId}, {"cpu", cpu}, {"message", message}}).dump() + "\n";
    Flush();
}

void TEventLog::Signal(const TSignalEvent& event)
{
    TJson line = {{"event", "signal"}, {"run", FRunId}};
    line.update(SignalEventJson(event));
    FPending += line.dump() + "\n";
    Flush();
}

void TEventLog::End(const TEngineResult& result, const TRunSummary& summary)
{
    TJson counts = TJson::array();
    TJson spreads = TJson::array();
    for (const TCpuResult& cpu : result.Cpus) {
        counts.push_back({{"cpu", cpu.Cpu}, {"errors", cpu.ErrorCount}});
        // Each CPU gets an error count, but only one with a sensor spread gets an entry among the
        // sensors.
        if (cpu.SensorSpread) {
            spreads.push_back({{"cpu", cpu.Cpu},
                               {"clock_mhz", SpreadJson(cpu.SensorSpread->ClockMHz)},
                               {"temperature_c", SpreadJson(cpu.SensorSpread->TemperatureC)}});
            if (cpu.SensorSpread->ReachedClockMHz)
                spreads.back()["reached_clock_mhz"] = *cpu.SensorSpread->ReachedClockMHz;
        }
    }
    TJson event = {{"event", "end"},
                   {"run", FRunId},
                   {"time", UtcNow()},
                   {"stopped_early", result.StoppedEarly},
                   {"error_counts", counts},
                   {"referee_error_count", result.RefereeErrorCount},
                   {"sensors", spreads},
                   {"stability_pct", summary.StabilityPct},
                   {"verdict", VerdictName(summary.Verdict)}};
    if (!result.NotRefereed.empty())
        event["not_refereed"] = result.NotRefereed;
    FPending += event.dump() + "\n";
    Flush();
}

void TEventLog::Flush()
{
    // Sync comes after the write, so that it covers these lines as well as pieces WriteWhenLarge
    // wrote earlier without one.
    FFile.Write(FPending);
    FPending.clear();
    FFile.Sync();
}

} // namespace vornex
