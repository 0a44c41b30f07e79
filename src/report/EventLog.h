#pragma once

#include <string>

#include "burn/EngineResult.h"
#include "burn/TimeSummary.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"

namespace vornex {

// The iterations of one CPU that started in one second of the run, summed up.
struct TLoggedSecond {
    // From the run's start.
    int64_t Second = 0;
    // The number of its first iteration, from 1.
    int64_t FirstIteration = 1;
    const TTimeSummary& Times;
    int64_t Wrong = 0;
    // What the sensors saw from its first iteration's start to its last one's end.
    TIterationSensors Sensors;
};

// The run as JSON Lines, one event a line: "start", "second" (every second of every CPU, summed
// up), "iteration" (every iteration of every CPU, on request), "error", "retest", "failure", "signal" (a rise of the
// machine's error counters) and "end". Lines are appended; Flush writes them and makes them survive a crash, so after a
// freeze or a power cut the file still tells which CPU ran what and for how long. A run starts on a line of its own
// whatever the file ends with, every line carries the run's id, and no other vornex-cli may write the log while it is
// open. Layout in docs/json-format.md; ReadEventLog (EventLogReader.h) reads it back.
class TEventLog {
public:
    // Opens the log for this run alone. Raises Exception when another vornex-cli is writing it,
    // EFCreateError when it cannot be opened.
    explicit TEventLog(const std::string& fileName);

    // The run's identity, which every line it writes carries.
    const std::string& RunId() const { return FRunId; }

    void Start(const TEngineResult& result, const TMachineInfo& machine);
    // Iteration `index` (from 0) of `cpu`.
    void Iteration(int cpu, int64_t index, const TIterationRecord& record, const TIterationSensors& sensors);
    // One CPU's second, once it is over; written with the next piece or Flush.
    void Second(int cpu, const TLoggedSecond& second);
    // A wrong result, at once; `tested` false for a CPU that only referees.
    void Error(const TResultError& error, bool tested = true);
    // The retest of a wrong result logged before.
    void Retest(const TRetestReport& report);
    void Failure(int cpu, const std::string& message);
    void Signal(const TSignalEvent& event);
    void End(const TEngineResult& result, const TRunSummary& summary);
    void Flush();

private:
    void AppendSensors(const TIterationSensors& sensors);
    void WriteWhenLarge();

    TAppendFile FFile;
    std::string FRunId;
    std::string FPending;
};

} // namespace vornex
