/*
 * Rebuilds the runs of an event log in two passes over the same file. The first pass notes the
 * last line of each run; the second turns every line into an event and hands it to an assembler,
 * which keeps one state per open run and sums a run up as soon as its last line has been applied.
 * Each run leaves its settings, counts and summary, and the run with the highest index is also
 * kept in full. Both passes have to see the same lines, so the second gets the first one's byte
 * count as its limit and a difference raises an exception.
 */
#include "report/EventLogReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <variant>

#include "common/Exceptions.h"
#include "platform/Files.h"
#include "report/FlatLine.h"
#include "report/LogEvents.h"
#include "report/LogWalker.h"

namespace vornex {

namespace {

// One CPU's share of a run while its lines arrive. Iteration lines and second lines are gathered
// side by side, each with its own numbering from 1, and Summed decides between them when the run
// is closed.
struct TCpuLog {
    std::vector<TIterationRecord> Records;
    TCpuResult Result;
    // Once set, each new record adds an entry to Result.Sensors, which keeps the two lists equally
    // long.
    bool SensorsSeen = false;
    // From the aggregate lines: their times merged, the iterations they covered from the first,
    // their wrong results and sensors.
    TTimeSummary Times;
    // The next second line must start at Covered + 1: lines of 100, 98 and 101 iterations bring it
    // to 299, so 300 is due.
    int64_t Covered = 0;
    int64_t SecondsWrong = 0;
    TSecondSensorTally SecondSensors;
};

// One run as its events arrive.
struct TRunLog {
    // Its MachineSignals also collects the signal events that come later in the run.
    TStartEvent Start;
    std::map<int, TCpuLog> Cpus;
    std::vector<TResultError> RefereeErrors;
    // Set by the end event alone; a run cut off before its end falls back to the number of referee
    // errors logged.
    std::optional<int64_t> RefereeErrorCount;
    std::vector<TRetestReport> Retests;
    std::string NotRefereed;
    bool Ended = false;
    bool StoppedEarly = false;
};

// A CPU's iterations come from its iteration lines when the log holds any (the exact figures),
// else from its aggregate lines: a log holding both counts each iteration once.
bool Summed(const TCpuLog& cpu)
{
    return cpu.Records.empty() && cpu.Covered > 0;
}

// A wrong result counts once whether its iteration or second line, its error line or both were
// kept: a log cut between the two still tells a wrong result. The end's count covers errors not
// logged in full.
int64_t WrongResults(const TCpuLog& cpu)
{
    int64_t wrong = Summed(cpu) ? cpu.SecondsWrong : 0;
    for (const TIterationRecord& record : cpu.Records)
        wrong += record.Wrong();
    for (const TResultError& error : cpu.Result.Errors) {
        // Iterations count from 1, records from 0. With 5 records, an error at iteration 3 adds
        // nothing if the third record is already wrong, and an error at iteration 6 adds 1.
        const auto recorded = static_cast<size_t>(error.Iteration - 1);
        // An error within the covered iterations is taken as counted by its second line. With 299
        // covered, an error at iteration 299 adds nothing and one at 300 adds 1.
        if (Summed(cpu))
            wrong += error.Iteration == 0 || error.Iteration > cpu.Covered;
        else
            wrong += error.Iteration == 0 || recorded >= cpu.Records.size() || !cpu.Records[recorded].Wrong();
    }
    // The larger one, not the sum, since both may count the same errors: 2 found in the lines and
    // 5 told by the end give 5.
    return std::max(wrong, cpu.Result.ErrorCount);
}

// What the list of a log's runs tells of a run: its settings and each CPU's counts.
TEngineResult WithoutRecords(const TEngineResult& result)
{
    // Copied field by field: whatever is not named here, such as the errors and the sensors, keeps
    // its default in the list of runs.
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
    // `lastLines` has one entry per run, at the run's index; its size also tells which run is the
    // last.
    TRunAssembler(const std::string& fileName, std::vector<int64_t> lastLines, std::optional<double> minStabilityPct)
        : FFileName(fileName), FLastLines(std::move(lastLines)), FMinStabilityPct(minStabilityPct)
    {
    }

    // Takes lines in file order, with the run indices that `lastLines` was made with. The last
    // line is checked for after its event is applied, so a run's final event still counts and a
    // run of a start line alone opens and closes in one call.
    void Add(const TLineRef& line, size_t run, TEvent event)
    {
        if (auto* start = std::get_if<TStartEvent>(&event))
            Begin(run, std::move(*start));
        else {
            const auto open = FRuns.find(run);
            // An event behind the run's noted last line ends up here too, because Close has erased
            // the run by then.
            if (open == FRuns.end())
                throw Exception("\"" + FFileName + "\" changed while it was read");
            // The event's type picks the overload of Apply, so a new kind of event needs an
            // overload of its own to compile.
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
        // Only the CPUs the start names get an entry, which is what CpuOf checks later events
        // against. They are copied before `start` is moved away.
        for (const TCpuResult& cpu : start.Cpus)
            log.Cpus[cpu.Cpu].Result = cpu;
        log.Start = std::move(start);
    }

    static TCpuLog& CpuOf(const TLineRef& label, TRunLog& run, int cpu)
    {
        // Every event that belongs to a tested CPU comes through here, so both checks hold for all
        // of them. Fail must not return, or the end of the map would be dereferenced.
        const auto found = run.Cpus.find(cpu);
        if (found == run.Cpus.end())
            label.Fail("CPU " + std::to_string(cpu) + " is not one of its run's CPUs");
        if (run.Ended)
            label.Fail("an event after its run's end");
        return found->second;
    }

    // Never called, since Add sends a start to Begin, but std::visit needs an overload for every
    // alternative.
    static void Apply(const TLineRef&, TRunLog&, TStartEvent&) {}

    static void Apply(const TLineRef& label, TRunLog& run, TIterationEvent& event)
    {
        TCpuLog& cpu = CpuOf(label, run, event.Cpu);
        // No gap and no repeat is allowed, so a record's index is its iteration less 1, which
        // WrongResults relies on.
        const auto expected = static_cast<int64_t>(cpu.Records.size()) + 1;
        if (event.Iteration != expected)
            label.Fail("iteration " + std::to_string(event.Iteration) + " of CPU " + std::to_string(event.Cpu)
                       + " where iteration " + std::to_string(expected) + " was due");
        cpu.Records.push_back(event.Record);
        // Sensors are kept per iteration only from the first that any sensor saw.
        const TIterationSensors& sensors = event.Sensors;
        if (!cpu.SensorsSeen
            && (sensors.ClockMHz || sensors.TemperatureC || sensors.PackageWatts || sensors.ThrottleCountersRose)) {
            // Earlier iterations get empty entries. If iteration 4 is the first with a reading,
            // its record is already in, so three are added here and the fourth is pushed below.
            cpu.Result.Sensors.resize(cpu.Records.size() - 1);
            cpu.SensorsSeen = true;
        }
        if (cpu.SensorsSeen)
            cpu.Result.Sensors.push_back(sensors);
    }

    static void Apply(const TLineRef& label, TRunLog& run, TSecondEvent& event)
    {
        TCpuLog& cpu = CpuOf(label, run, event.Cpu);
        // Seconds have to join without gap or overlap, or iterations would be lost or counted
        // twice in the merged times.
        if (event.FirstIteration != cpu.Covered + 1)
            label.Fail("a second from iteration " + std::to_string(event.FirstIteration) + " of CPU "
                       + std::to_string(event.Cpu) + " where iteration " + std::to_string(cpu.Covered + 1)
                       + " was due");
        // Merge refuses totals and buckets with std::invalid_argument, which does not know the
        // line; Fail adds it.
        try {
            cpu.Times.Merge(event.Totals, event.Buckets);
        } catch (const std::invalid_argument& error) {
            label.Fail(error.what());
        }
        cpu.Covered += event.Totals.Count;
        cpu.SecondsWrong += event.Wrong;
        cpu.SecondSensors.Add(event.Sensors, event.Totals.Count);
    }

    static void Apply(const TLineRef& label, TRunLog& run, TErrorEvent& event)
    {
        // A referee need not be one of the run's CPUs, so its errors bypass CpuOf and the check
        // for the end is repeated below.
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
        // Held until Close, where AttachRetests gets them together with all errors of the run.
        run.Retests.push_back(std::move(event.Report));
    }

    static void Apply(const TLineRef& label, TRunLog& run, TFailureEvent& event)
    {
        // A later failure of the same CPU replaces the earlier message.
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
        // CpuOf refuses anything after the run's end, so Ended may only be set once both loops are
        // through.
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
        // The state is moved out and its entry erased, so a closed run holds no memory here beyond
        // what goes into the contents.
        TRunLog log = std::move(FRuns.at(run));
        FRuns.erase(run);
        TEngineResult result;
        result.Settings = log.Start.Settings;
        // Has to be in place before Summarise judges the run.
        if (FMinStabilityPct)
            result.Settings.MinStabilityPct = *FMinStabilityPct;
        result.TimerCostSeconds = log.Start.TimerCostSeconds;
        result.SensorLine = log.Start.SensorLine;
        result.MachineSignals = log.Start.MachineSignals;
        result.Expected = log.Start.Expected;
        result.Ended = log.Ended;
        result.StoppedEarly = log.StoppedEarly;
        // The result lists the CPUs in the order of the settings; at() throws for one that the
        // start did not describe.
        for (const int id : result.Settings.Cpus) {
            TCpuLog& cpu = log.Cpus.at(id);
            // Needs the records and errors, so it comes before they are moved out below.
            cpu.Result.ErrorCount = WrongResults(cpu);
            if (Summed(cpu)) {
                cpu.Result.Summary = std::move(cpu.Times);
                cpu.Result.SecondSensors = std::move(cpu.SecondSensors);
            }
            result.OwnedRecords.push_back(std::move(cpu.Records));
            // Taken from the vector's new place, as `cpu.Records` is empty after the move.
            cpu.Result.Records = result.OwnedRecords.back();
            result.Cpus.push_back(std::move(cpu.Result));
        }
        // The list's size is read here, before the next statement moves the list away.
        result.RefereeErrorCount
            = std::max(log.RefereeErrorCount.value_or(0), static_cast<int64_t>(log.RefereeErrors.size()));
        result.RefereeErrors = std::move(log.RefereeErrors);
        result.NotRefereed = std::move(log.NotRefereed);
        // Comes after the errors of CPUs and referees are in the result, and before the summary is
        // made.
        AttachRetests(result, log.Retests);
        // Runs close in the order of their last lines, not of their starts. If run 1 closes first,
        // slots 0 and 1 are made and run 0 fills its own later.
        FContents.Runs.resize(std::max(FContents.Runs.size(), run + 1));
        FContents.Runs[run] = {log.Start.Id, log.Start.Time, WithoutRecords(result), Summarise(result)};
        // The last run is the one that started last, even if another closes after it. It is moved
        // only after its summary is taken.
        if (run + 1 == FLastLines.size()) {
            FContents.Last = std::move(result);
            FContents.Machine = log.Start.Machine;
        }
    }

    // A reference: the name must outlive the assembler.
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
    TFlatLine flat;
    // The first pass finds where each run's lines end.
    TLineSource firstPass(file, fileName, UINT64_MAX);
    std::vector<int64_t> lastLines;
    TLogWalker(fileName).Walk(
        firstPass, [&](const std::string& text) { return flat.Parse(text) ? flat.Head() : HeadOf(text); },
        [&](const TLineRef& line, size_t run, const std::string&) {
            lastLines.resize(std::max(lastLines.size(), run + 1));
            // Each line of a run overwrites the one before, which leaves its last.
            lastLines[run] = line.Line;
        });
    file.Rewind();
    TLineSource secondPass(file, fileName, firstPass.Consumed());
    TRunAssembler runs(fileName, std::move(lastLines), minStabilityPct);
    TLogJson json;
    // The first callback leaves here what it read of a line, and the second uses it for the same
    // line; the text must still exist then.
    const std::string* current = nullptr;
    bool isFlat = false;
    TLogWalker(fileName).Walk(
        secondPass,
        [&](const std::string& text) {
            current = &text;
            if ((isFlat = flat.Parse(text)))
                return flat.Head();
            json = ParseLine(text);
            return HeadOf(json);
        },
        [&](const TLineRef& line, size_t run, const std::string& kind) {
            if (std::optional<TEvent> event = isFlat ? FlatEventOf(flat, kind) : std::nullopt) {
                runs.Add(line, run, std::move(*event));
                return;
            }
            // The first callback filled `json` only for lines that are not flat. A flat line that
            // gave no event is parsed in full now, so that the error, if there is one, is named.
            if (isFlat)
                json = ParseLine(*current);
            runs.Add(line, run, EventOf(TFields(json, line), kind));
        });
    // A run whose last line was not met again would still be open and missing from the contents.
    if (secondPass.Consumed() != firstPass.Consumed())
        throw Exception("\"" + fileName + "\" changed while it was read");
    return runs.Contents();
}

} // namespace vornex
