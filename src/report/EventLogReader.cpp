#include "report/EventLogReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <variant>

#include "common/Exceptions.h"
#include "platform/Files.h"

namespace vornex {

namespace {

using TJson = nlohmann::json;

constexpr int SchemaVersion = 2;
constexpr double Largest = std::numeric_limits<double>::max();

// "r.log" line 12: the prefix of every complaint about a line.
std::string LineLabel(const std::string& fileName, int64_t line)
{
    return "\"" + fileName + "\" line " + std::to_string(line);
}

// A line that a complaint may be about; its label is made only for one.
struct TLineRef {
    const std::string& FileName;
    int64_t Line;

    [[noreturn]] void Fail(const std::string& what) const { throw Exception(LineLabel(FileName, Line) + ": " + what); }
};

// The lines of a file in turn, without their line ends; the last may lack its end (a cut).
// Reads no further than `limit` bytes, so that a second pass sees what the first saw of a
// log that a run is still writing.
class TLineSource {
public:
    TLineSource(TReadFile& file, const std::string& fileName, uint64_t limit)
        : FFile(file), FFileName(fileName), FLimit(limit), FBlock(size_t{1} << 16)
    {
    }

    bool Next(std::string& line)
    {
        line.clear();
        for (;;) {
            if (FAt == FHeld && !Refill()) {
                if (line.empty())
                    return false;
                FEnded = false;
                ++FNumber;
                return true;
            }
            const char* start = FBlock.data() + FAt;
            const char* end = static_cast<const char*>(std::memchr(start, '\n', FHeld - FAt));
            const size_t length = end ? static_cast<size_t>(end - start) : FHeld - FAt;
            if (line.size() + length > MaxLogLineBytes)
                throw Exception(LineLabel(FFileName, FNumber + 1) + " is longer than "
                                + std::to_string(MaxLogLineBytes >> 20) + " MiB, which no event of a log is");
            line.append(start, length);
            FAt += length;
            if (end) {
                ++FAt;
                FEnded = true;
                ++FNumber;
                return true;
            }
        }
    }

    // The number of the line last given, from 1.
    int64_t Number() const { return FNumber; }
    // Whether it had its line end.
    bool Ended() const { return FEnded; }
    uint64_t Consumed() const { return FConsumed; }

private:
    bool Refill()
    {
        const uint64_t room = std::min<uint64_t>(FBlock.size(), FLimit - FConsumed);
        FHeld = room == 0 ? 0 : FFile.Read({FBlock.data(), static_cast<size_t>(room)});
        FAt = 0;
        FConsumed += FHeld;
        return FHeld > 0;
    }

    TReadFile& FFile;
    const std::string& FFileName;
    uint64_t FLimit;
    std::vector<char> FBlock;
    size_t FAt = 0;
    size_t FHeld = 0;
    uint64_t FConsumed = 0;
    int64_t FNumber = 0;
    bool FEnded = false;
};

// The members of one event, each checked for a value that could be and named when it cannot.
class TFields {
public:
    TFields(const TJson& json, TLineRef line, std::string prefix = "")
        : FJson(json), FLine(line), FPrefix(std::move(prefix))
    {
        if (!json.is_object())
            Refuse(FPrefix.empty() ? "the line" : FPrefix.substr(0, FPrefix.size() - 1), "an object");
    }

    bool Has(const char* name) const
    {
        const auto found = FJson.find(name);
        return found != FJson.end() && !found->is_null();
    }

    int64_t Integer(const char* name, int64_t min, int64_t max) const
    {
        const TJson& value = Member(name);
        const bool fits = value.is_number_integer()
            && (value.is_number_unsigned() ? value.get<uint64_t>() <= static_cast<uint64_t>(max)
                                           : value.get<int64_t>() >= min && value.get<int64_t>() <= max);
        if (!fits)
            Refuse(name, "an integer from " + std::to_string(min) + " to " + std::to_string(max));
        return value.get<int64_t>();
    }

    int Int(const char* name, int min) const { return static_cast<int>(Integer(name, min, INT_MAX)); }

    double Number(const char* name, double min, double max = Largest) const
    {
        const TJson& value = Member(name);
        if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < min
            || value.get<double>() > max)
            Refuse(name,
                   min == -Largest      ? std::string("a finite number")
                       : max == Largest ? "a finite number of " + Figure(min) + " or more"
                                        : "a number from " + Figure(min) + " to " + Figure(max));
        return value.get<double>();
    }

    std::optional<double> OptionalNumber(const char* name, double min = -Largest, double max = Largest) const
    {
        return Has(name) ? std::optional(Number(name, min, max)) : std::nullopt;
    }

    bool Flag(const char* name) const
    {
        const TJson& value = Member(name);
        if (!value.is_boolean())
            Refuse(name, "true or false");
        return value.get<bool>();
    }

    std::optional<bool> OptionalFlag(const char* name) const
    {
        return Has(name) ? std::optional(Flag(name)) : std::nullopt;
    }

    std::string Text(const char* name) const
    {
        const TJson& value = Member(name);
        if (!value.is_string())
            Refuse(name, "a string");
        return value.get<std::string>();
    }

    std::string OptionalText(const char* name) const { return Has(name) ? Text(name) : ""; }

    TFields Object(const char* name) const { return {Member(name), FLine, FPrefix + name + "."}; }
    const TJson& Json() const { return FJson; }

    const TJson& Array(const char* name) const
    {
        const TJson& value = Member(name);
        if (!value.is_array())
            Refuse(name, "an array");
        return value;
    }

    // An element of an array member, as a member of its own.
    TFields Element(const char* array, size_t index, const TJson& json) const
    {
        return {json, FLine, FPrefix + array + "[" + std::to_string(index) + "]."};
    }

    [[noreturn]] void Fail(const std::string& what) const { FLine.Fail(what); }

private:
    const TJson& Member(const char* name) const
    {
        const auto found = FJson.find(name);
        if (found == FJson.end())
            Fail("\"" + FPrefix + name + "\" is missing");
        return *found;
    }

    static std::string Figure(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    [[noreturn]] void Refuse(const std::string& name, const std::string& wanted) const
    {
        std::string value = FJson.contains(name) ? FJson[name].dump() : FJson.dump();
        if (value.size() > 40)
            value = value.substr(0, 40) + "...";
        Fail("\"" + FPrefix + name + "\" must be " + wanted + ", not " + value);
    }

    const TJson& FJson;
    TLineRef FLine;
    std::string FPrefix;
};

struct TStartEvent {
    // Empty in a log written before runs carried their id.
    std::string Id;
    std::string Time;
    TEngineSettings Settings;
    std::vector<TCpuResult> Cpus;
    TDigests Expected;
    double TimerCostSeconds = 0.0;
    std::string SensorLine;
    TMachineInfo Machine;
    std::optional<TMachineSignals> MachineSignals;
};

struct TIterationEvent {
    int Cpu;
    int64_t Iteration;
    TIterationRecord Record;
    TIterationSensors Sensors;
};

struct TErrorEvent {
    TResultError Error;
    // Of a CPU that only refereed.
    bool Referee = false;
};

struct TRetestEvent {
    TRetestReport Report;
};

struct TSignalLogEvent {
    TSignalEvent Event;
};

struct TFailureEvent {
    int Cpu;
    std::string Message;
};

struct TEndEvent {
    bool StoppedEarly;
    std::vector<std::pair<int, int64_t>> ErrorCounts;
    std::vector<std::pair<int, TCpuSensorSummary>> Spreads;
    std::optional<int64_t> RefereeErrorCount;
    std::string NotRefereed;
};

using TEvent
    = std::variant<TStartEvent, TIterationEvent, TErrorEvent, TRetestEvent, TFailureEvent, TSignalLogEvent, TEndEvent>;

TEngineSettings SettingsOf(const TFields& json)
{
    TEngineSettings settings;
    const std::string name = json.Text("workload");
    settings.Workload = WorkloadNamed(name);
    if (!settings.Workload)
        json.Fail("\"settings.workload\" must name a workload of vornex-cli, not \"" + name + "\"");
    settings.N = static_cast<int32_t>(json.Integer("n", INT32_MIN, INT32_MAX));
    if (json.Has("iterations"))
        settings.Iterations = json.Integer("iterations", 0, INT64_MAX);
    settings.DurationSeconds = json.OptionalNumber("duration_s", 0.0);
    settings.CycleSeconds = json.OptionalNumber("cycle_s", 0.0);
    settings.IdleSeconds = json.OptionalNumber("idle_s", 0.0).value_or(0.0);
    settings.OneAtATime = json.OptionalFlag("one_at_a_time").value_or(settings.CycleSeconds.has_value());
    settings.KeepGoing = json.OptionalFlag("keep_going").value_or(false);
    settings.MinStabilityPct = json.OptionalNumber("min_stability_pct", 0.0, 100.0).value_or(DefaultMinStabilityPct);
    settings.SlowPct = json.OptionalNumber("slow_pct", 0.0).value_or(DefaultSlowPct);
    // Logs written before runs recorded it are taken as not strict.
    settings.Strict = json.OptionalFlag("strict").value_or(false);
    if (json.Has("seed"))
        settings.Seed = static_cast<uint64_t>(json.Integer("seed", 0, static_cast<int64_t>(MaxSeed)));
    if (json.Has("buffer_bytes"))
        settings.BufferBytes = static_cast<uint64_t>(json.Integer("buffer_bytes", 1, INT64_MAX));
    if (json.Has("retests"))
        settings.Retests = static_cast<int>(json.Integer("retests", 0, MaxRetests));
    return settings;
}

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
    const TJson& sources = json.Array("sources");
    for (size_t i = 0; i < sources.size(); ++i) {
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
    const TMachineSignal signal = SignalOf(event);
    return {{event.Integer("time_ns", 0, INT64_MAX), signal,
             event.Int(CountsPerController(signal) ? "controller" : "cpu", 0), event.Integer("rise", 1, INT64_MAX)}};
}

TStartEvent StartOf(const TFields& event)
{
    if (event.Text("format") != "vornex-cli-log")
        event.Fail("not a log of vornex-cli (its format is \"" + event.Text("format") + "\")");
    if (const int64_t version = event.Integer("schema_version", 0, INT64_MAX); version != SchemaVersion)
        event.Fail("a log of schema version " + std::to_string(version)
                   + ", which this vornex-cli cannot read (it reads " + std::to_string(SchemaVersion) + ")");
    TStartEvent start;
    start.Id = event.OptionalText("run");
    start.Time = event.OptionalText("time");
    start.Settings = SettingsOf(event.Object("settings"));
    start.Machine = event.Has("machine") ? MachineOf(event.Object("machine")) : TMachineInfo{};
    const TJson& cpus = event.Array("cpus");
    if (cpus.empty())
        event.Fail("a run of no CPU");
    for (size_t i = 0; i < cpus.size(); ++i) {
        const TFields cpu = event.Element("cpus", i, cpus[i]);
        const int id = cpu.Int("cpu", 0);
        if (std::find(start.Settings.Cpus.begin(), start.Settings.Cpus.end(), id) != start.Settings.Cpus.end())
            event.Fail("CPU " + std::to_string(id) + " is listed twice");
        start.Settings.Cpus.push_back(id);
        TCpuResult& result = start.Cpus.emplace_back();
        result.Cpu = id;
        result.Core = cpu.Has("core") ? cpu.Int("core", -1) : -1;
        result.Package = cpu.Has("package") ? cpu.Int("package", -1) : -1;
    }
    if (event.Has("expected")) {
        const TFields expected = event.Object("expected");
        for (const auto& [name, digest] : expected.Json().items())
            start.Expected.emplace_back(name, expected.Text(name.c_str()));
    }
    start.TimerCostSeconds = event.OptionalNumber("timer_cost_s", 0.0).value_or(0.0);
    start.SensorLine = event.OptionalText("sensors");
    if (event.Has("machine_signals"))
        start.MachineSignals = MachineSignalsOf(event.Object("machine_signals"));
    return start;
}

TIterationEvent IterationOf(const TFields& event)
{
    const int64_t startNs = event.Integer("start_ns", 0, INT64_MAX);
    const double wall = event.Number("wall_s", 0.0);
    const double cpu = event.Number("cpu_s", 0.0);
    return {event.Int("cpu", 0),
            event.Integer("iteration", 1, INT64_MAX),
            TIterationRecord(startNs, wall, cpu, !event.Flag("ok")),
            {event.OptionalNumber("clock_mhz"), event.OptionalNumber("temp_c"), event.OptionalNumber("power_w"),
             event.OptionalFlag("throttle_rose")}};
}

TRetestProbe ProbeOf(const TFields& json)
{
    TRetestProbe probe{{json.Int("cpu", 0), json.Int("core", -1), json.Int("package", -1)}};
    const std::string role = json.Text("role");
    const std::optional<TProbeRole> named = ProbeRoleNamed(role);
    if (!named)
        json.Fail("\"retest[].role\" must be own, sibling, other_core or other_package, not \"" + role + "\"");
    probe.Role = *named;
    probe.Runs = json.Int("runs", 0);
    probe.Reproduced = static_cast<int>(json.Integer("reproduced", 0, probe.Runs));
    probe.Failure = json.OptionalText("failure");
    return probe;
}

TRetest RetestOf(const TFields& event)
{
    TRetest retest;
    if (!event.Has("retest"))
        return retest;
    const TJson& probes = event.Array("retest");
    for (size_t i = 0; i < probes.size(); ++i)
        retest.push_back(ProbeOf(event.Element("retest", i, probes[i])));
    return retest;
}

std::optional<TDisagreement> DisagreementOf(const TFields& event)
{
    if (!event.Has("disagreement"))
        return std::nullopt;
    const TFields json = event.Object("disagreement");
    TDisagreement disagreement;
    const TJson& cpus = json.Array("cpus");
    for (size_t i = 0; i < cpus.size(); ++i) {
        if (!cpus[i].is_number_integer() || cpus[i].get<int64_t>() < 0 || cpus[i].get<int64_t>() > INT32_MAX)
            json.Fail("\"disagreement.cpus\" must hold CPU numbers");
        disagreement.Cpus.push_back(cpus[i].get<int>());
    }
    disagreement.SettledBy = json.OptionalText("settled_by");
    return disagreement;
}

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

TEndEvent EndOf(const TFields& event)
{
    TEndEvent end{
        event.OptionalFlag("stopped_early").value_or(false), {}, {}, std::nullopt, event.OptionalText("not_refereed")};
    if (event.Has("referee_error_count"))
        end.RefereeErrorCount = event.Integer("referee_error_count", 0, INT64_MAX);
    if (event.Has("error_counts")) {
        const TJson& counts = event.Array("error_counts");
        for (size_t i = 0; i < counts.size(); ++i) {
            const TFields count = event.Element("error_counts", i, counts[i]);
            end.ErrorCounts.emplace_back(count.Int("cpu", 0), count.Integer("errors", 0, INT64_MAX));
        }
    }
    if (event.Has("sensors")) {
        const TJson& spreads = event.Array("sensors");
        for (size_t i = 0; i < spreads.size(); ++i) {
            const TFields spread = event.Element("sensors", i, spreads[i]);
            end.Spreads.emplace_back(spread.Int("cpu", 0),
                                     TCpuSensorSummary{SpreadOf(spread.Object("clock_mhz")),
                                                       SpreadOf(spread.Object("temperature_c")), std::nullopt,
                                                       spread.OptionalNumber("reached_clock_mhz", 0.0)});
        }
    }
    return end;
}

TEvent EventOf(const TFields& event, const std::string& kind)
{
    if (kind == "start")
        return StartOf(event);
    if (kind == "iteration")
        return IterationOf(event);
    if (kind == "error")
        return ErrorOf(event);
    if (kind == "retest")
        return RetestEventOf(event);
    if (kind == "failure")
        return TFailureEvent{event.Int("cpu", 0), event.OptionalText("message")};
    if (kind == "signal")
        return SignalEventOf(event);
    if (kind == "end")
        return EndOf(event);
    event.Fail("an unknown event \"" + kind + "\"");
}

// What finding a line's run takes from it: whether it is JSON at all, and its "event" and "run".
struct TLineHead {
    bool Json = false;
    bool Object = false;
    // Each when a string.
    std::optional<std::string> Event;
    bool RunGiven = false;
    std::optional<std::string> Run;
};

// Reads a line's head without building its values, for the pass that only finds where
// each run's lines end.
class THeadReader {
public:
    explicit THeadReader(TLineHead& head) : FHead(head) {}

    bool null() { return Value(nullptr); }
    bool boolean(bool) { return Value(nullptr); }
    bool number_integer(TJson::number_integer_t) { return Value(nullptr); }
    bool number_unsigned(TJson::number_unsigned_t) { return Value(nullptr); }
    bool number_float(TJson::number_float_t, const std::string&) { return Value(nullptr); }
    bool string(std::string& text) { return Value(&text); }
    bool binary(TJson::binary_t&) { return Value(nullptr); }
    bool start_object(std::size_t)
    {
        FHead.Object = FHead.Object || FDepth == 0;
        Value(nullptr);
        ++FDepth;
        return true;
    }
    bool key(std::string& name)
    {
        FMember = FDepth != 1 ? nullptr : name == "event" ? &FHead.Event : name == "run" ? &FHead.Run : nullptr;
        return true;
    }
    bool end_object() { return --FDepth >= 0; }
    bool start_array(std::size_t)
    {
        Value(nullptr);
        ++FDepth;
        return true;
    }
    bool end_array() { return --FDepth >= 0; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool Value(const std::string* text)
    {
        if (FMember == &FHead.Run)
            FHead.RunGiven = true;
        if (FMember)
            *FMember = text ? std::optional(*text) : std::nullopt;
        FMember = nullptr;
        return true;
    }

    TLineHead& FHead;
    std::optional<std::string>* FMember = nullptr;
    int FDepth = 0;
};

// A log written before runs started on a fresh line may have a run's start glued onto the
// line a crash cut off.
size_t GluedStart(const std::string& line)
{
    return line.find(R"({"event":"start")", 1);
}

TLineHead HeadOf(const std::string& line)
{
    TLineHead head;
    THeadReader reader(head);
    head.Json = TJson::sax_parse(line, &reader);
    if (const size_t start = GluedStart(line); !head.Json && start != std::string::npos) {
        head = {};
        THeadReader glued(head);
        head.Json = TJson::sax_parse(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), &glued);
    }
    return head;
}

TJson ParseLine(const std::string& line)
{
    TJson json = TJson::parse(line, nullptr, false);
    if (const size_t start = GluedStart(line); json.is_discarded() && start != std::string::npos)
        json = TJson::parse(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), nullptr, false);
    return json;
}

TLineHead HeadOf(const TJson& json)
{
    TLineHead head;
    head.Json = !json.is_discarded();
    head.Object = json.is_object();
    if (!head.Object)
        return head;
    if (const auto event = json.find("event"); event != json.end() && event->is_string())
        head.Event = event->get<std::string>();
    if (const auto run = json.find("run"); run != json.end()) {
        head.RunGiven = true;
        if (run->is_string())
            head.Run = run->get<std::string>();
    }
    return head;
}

// Walks a log's lines: finds the run each belongs to, and refuses what no run can have
// written in its place among the others.
class TLogWalker {
public:
    explicit TLogWalker(const std::string& fileName) : FFileName(fileName) {}

    // headOf(text) gives a line's head; visit(line, run, event) follows for every event, its
    // run counted from 0 in the order of their starts.
    template <class H, class F>
    void Walk(TLineSource& lines, H headOf, F visit)
    {
        // The first of the lines since the last event that are no event, 0 for none.
        int64_t firstCut = 0;
        bool lastEnded = false;
        for (std::string text; lines.Next(text);) {
            lastEnded = lines.Ended();
            if (text.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            const TLineHead head = headOf(text);
            if (!head.Json) {
                firstCut = firstCut != 0 ? firstCut : lines.Number();
                continue;
            }
            const bool isEvent = head.Object && head.Event;
            const bool isStart = isEvent && *head.Event == "start";
            // Only what a crash or a full disk cut off before a run's start can be no event.
            if (firstCut != 0 && !isStart)
                Refuse(firstCut);
            if (!isEvent || (FRuns == 0 && !isStart))
                Refuse(lines.Number());
            firstCut = 0;
            const TLineRef line{FFileName, lines.Number()};
            visit(line, RunOf(head, isStart, line), *head.Event);
        }
        if (firstCut != 0 && lastEnded)
            Refuse(firstCut);
        if (FRuns == 0)
            throw Exception("\"" + FFileName + "\" holds no run of vornex-cli");
    }

private:
    [[noreturn]] void Refuse(int64_t line) const
    {
        TLineRef{FFileName, line}.Fail(FRuns == 0 ? "not a log of vornex-cli" : "not an event of a log of vornex-cli");
    }

    size_t RunOf(const TLineHead& head, bool start, const TLineRef& line)
    {
        if (head.RunGiven && !head.Run)
            line.Fail("\"run\" must be a string");
        const std::string id = head.Run.value_or("");
        if (start) {
            if (id.empty())
                FLatestWithoutId = FRuns;
            else
                FRunsById[id] = FRuns;
            return FRuns++;
        }
        if (id.empty()) {
            if (!FLatestWithoutId)
                line.Fail("an event without a run id in a log whose runs carry one");
            return *FLatestWithoutId;
        }
        const auto found = FRunsById.find(id);
        if (found == FRunsById.end())
            line.Fail("run \"" + id + "\" has no start before this line");
        return found->second;
    }

    const std::string& FFileName;
    std::map<std::string, size_t> FRunsById;
    std::optional<size_t> FLatestWithoutId;
    size_t FRuns = 0;
};

struct TCpuLog {
    std::vector<TIterationRecord> Records;
    TCpuResult Result;
    bool SensorsSeen = false;
};

// One run as its events arrive.
struct TRunLog {
    TStartEvent Start;
    std::map<int, TCpuLog> Cpus;
    std::vector<TResultError> RefereeErrors;
    std::optional<int64_t> RefereeErrorCount;
    std::vector<TRetestReport> Retests;
    std::string NotRefereed;
    bool Ended = false;
    bool StoppedEarly = false;
};

// A wrong result counts once whether its iteration line, its error line or both were kept:
// a log cut between the two still tells a wrong result. The end's count covers errors not
// logged in full.
int64_t WrongResults(const TCpuLog& cpu)
{
    int64_t wrong = 0;
    for (const TIterationRecord& record : cpu.Records)
        wrong += record.Wrong();
    for (const TResultError& error : cpu.Result.Errors) {
        const auto recorded = static_cast<size_t>(error.Iteration - 1);
        wrong += error.Iteration == 0 || recorded >= cpu.Records.size() || !cpu.Records[recorded].Wrong();
    }
    return std::max(wrong, cpu.Result.ErrorCount);
}

// What the list of a log's runs tells of a run: its settings and each CPU's counts.
TEngineResult WithoutRecords(const TEngineResult& result)
{
    TEngineResult skeleton;
    skeleton.Settings = result.Settings;
    skeleton.StoppedEarly = result.StoppedEarly;
    skeleton.Ended = result.Ended;
    skeleton.MachineSignals = result.MachineSignals;
    for (const TCpuResult& cpu : result.Cpus) {
        TCpuResult& counts = skeleton.Cpus.emplace_back();
        counts.Cpu = cpu.Cpu;
        counts.Core = cpu.Core;
        counts.Package = cpu.Package;
        counts.ErrorCount = cpu.ErrorCount;
        counts.Failure = cpu.Failure;
    }
    return skeleton;
}

// Puts the events of each run together; a run is summed up at its last line, so that only
// runs whose lines overlap are held at once.
class TRunAssembler {
public:
    TRunAssembler(const std::string& fileName, std::vector<int64_t> lastLines, std::optional<double> minStabilityPct)
        : FFileName(fileName), FLastLines(std::move(lastLines)), FMinStabilityPct(minStabilityPct)
    {
    }

    void Add(const TLineRef& line, size_t run, TEvent event)
    {
        if (auto* start = std::get_if<TStartEvent>(&event))
            Begin(run, std::move(*start));
        else {
            const auto open = FRuns.find(run);
            if (open == FRuns.end())
                throw Exception("\"" + FFileName + "\" changed while it was read");
            std::visit([&](auto& each) { Apply(line, open->second, each); }, event);
        }
        if (line.Line == FLastLines[run])
            Close(run);
    }

    TEventLogContents Contents() { return std::move(FContents); }

private:
    void Begin(size_t run, TStartEvent start)
    {
        TRunLog& log = FRuns[run];
        for (const TCpuResult& cpu : start.Cpus)
            log.Cpus[cpu.Cpu].Result = cpu;
        log.Start = std::move(start);
    }

    static TCpuLog& CpuOf(const TLineRef& label, TRunLog& run, int cpu)
    {
        const auto found = run.Cpus.find(cpu);
        if (found == run.Cpus.end())
            label.Fail("CPU " + std::to_string(cpu) + " is not one of its run's CPUs");
        if (run.Ended)
            label.Fail("an event after its run's end");
        return found->second;
    }

    static void Apply(const TLineRef&, TRunLog&, TStartEvent&) {}

    static void Apply(const TLineRef& label, TRunLog& run, TIterationEvent& event)
    {
        TCpuLog& cpu = CpuOf(label, run, event.Cpu);
        const auto expected = static_cast<int64_t>(cpu.Records.size()) + 1;
        if (event.Iteration != expected)
            label.Fail("iteration " + std::to_string(event.Iteration) + " of CPU " + std::to_string(event.Cpu)
                       + " where iteration " + std::to_string(expected) + " was due");
        cpu.Records.push_back(event.Record);
        // Sensors are kept per iteration only from the first that any sensor saw.
        const TIterationSensors& sensors = event.Sensors;
        if (!cpu.SensorsSeen
            && (sensors.ClockMHz || sensors.TemperatureC || sensors.PackageWatts || sensors.ThrottleCountersRose)) {
            cpu.Result.Sensors.resize(cpu.Records.size() - 1);
            cpu.SensorsSeen = true;
        }
        if (cpu.SensorsSeen)
            cpu.Result.Sensors.push_back(sensors);
    }

    static void Apply(const TLineRef& label, TRunLog& run, TErrorEvent& event)
    {
        if (!event.Referee) {
            CpuOf(label, run, event.Error.Cpu).Result.Errors.push_back(std::move(event.Error));
            return;
        }
        if (run.Ended)
            label.Fail("an event after its run's end");
        run.RefereeErrors.push_back(std::move(event.Error));
    }

    static void Apply(const TLineRef& label, TRunLog& run, TRetestEvent& event)
    {
        if (run.Ended)
            label.Fail("an event after its run's end");
        run.Retests.push_back(std::move(event.Report));
    }

    static void Apply(const TLineRef& label, TRunLog& run, TFailureEvent& event)
    {
        CpuOf(label, run, event.Cpu).Result.Failure = std::move(event.Message);
    }

    static void Apply(const TLineRef& label, TRunLog& run, TSignalLogEvent& event)
    {
        if (run.Ended)
            label.Fail("an event after its run's end");
        if (!run.Start.MachineSignals)
            label.Fail("a machine signal in a run that did not watch them");
        run.Start.MachineSignals->Events.push_back(event.Event);
        NoteRead(run.Start.MachineSignals->Sources, event.Event.Signal);
    }

    static void Apply(const TLineRef& label, TRunLog& run, TEndEvent& event)
    {
        if (run.Ended)
            label.Fail("a second end of its run");
        for (const auto& [cpu, errors] : event.ErrorCounts)
            CpuOf(label, run, cpu).Result.ErrorCount = errors;
        for (const auto& [cpu, spread] : event.Spreads)
            CpuOf(label, run, cpu).Result.SensorSpread = spread;
        run.RefereeErrorCount = event.RefereeErrorCount;
        run.NotRefereed = event.NotRefereed;
        run.Ended = true;
        run.StoppedEarly = event.StoppedEarly;
    }

    void Close(size_t run)
    {
        TRunLog log = std::move(FRuns.at(run));
        FRuns.erase(run);
        TEngineResult result;
        result.Settings = log.Start.Settings;
        if (FMinStabilityPct)
            result.Settings.MinStabilityPct = *FMinStabilityPct;
        result.TimerCostSeconds = log.Start.TimerCostSeconds;
        result.SensorLine = log.Start.SensorLine;
        result.MachineSignals = log.Start.MachineSignals;
        result.Expected = log.Start.Expected;
        result.Ended = log.Ended;
        result.StoppedEarly = log.StoppedEarly;
        for (const int id : result.Settings.Cpus) {
            TCpuLog& cpu = log.Cpus.at(id);
            cpu.Result.ErrorCount = WrongResults(cpu);
            result.OwnedRecords.push_back(std::move(cpu.Records));
            cpu.Result.Records = result.OwnedRecords.back();
            result.Cpus.push_back(std::move(cpu.Result));
        }
        result.RefereeErrorCount
            = std::max(log.RefereeErrorCount.value_or(0), static_cast<int64_t>(log.RefereeErrors.size()));
        result.RefereeErrors = std::move(log.RefereeErrors);
        result.NotRefereed = std::move(log.NotRefereed);
        AttachRetests(result, log.Retests);
        FContents.Runs.resize(std::max(FContents.Runs.size(), run + 1));
        FContents.Runs[run] = {log.Start.Id, log.Start.Time, WithoutRecords(result), Summarise(result)};
        if (run + 1 == FLastLines.size()) {
            FContents.Last = std::move(result);
            FContents.Machine = log.Start.Machine;
        }
    }

    const std::string& FFileName;
    std::vector<int64_t> FLastLines;
    std::optional<double> FMinStabilityPct;
    std::map<size_t, TRunLog> FRuns;
    TEventLogContents FContents;
};

} // namespace

TEventLogContents ReadEventLog(const std::string& fileName, std::optional<double> minStabilityPct)
{
    TReadFile file(fileName);
    // The first pass finds where each run's lines end.
    TLineSource firstPass(file, fileName, UINT64_MAX);
    std::vector<int64_t> lastLines;
    TLogWalker(fileName).Walk(
        firstPass, [](const std::string& text) { return HeadOf(text); },
        [&](const TLineRef& line, size_t run, const std::string&) {
            lastLines.resize(std::max(lastLines.size(), run + 1));
            lastLines[run] = line.Line;
        });
    file.Rewind();
    TLineSource secondPass(file, fileName, firstPass.Consumed());
    TRunAssembler runs(fileName, std::move(lastLines), minStabilityPct);
    TJson json;
    TLogWalker(fileName).Walk(
        secondPass,
        [&](const std::string& text) {
            json = ParseLine(text);
            return HeadOf(json);
        },
        [&](const TLineRef& line, size_t run, const std::string& kind) {
            runs.Add(line, run, EventOf(TFields(json, line), kind));
        });
    if (secondPass.Consumed() != firstPass.Consumed())
        throw Exception("\"" + fileName + "\" changed while it was read");
    return runs.Contents();
}

} // namespace vornex
