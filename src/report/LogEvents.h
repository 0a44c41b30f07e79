#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "burn/EngineResult.h"
#include "burn/TimeSummary.h"
#include "platform/MachineInfo.h"
#include "report/FlatLine.h"
#include "report/LogFields.h"

namespace vornex {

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

// One CPU's iterations that started in one second of the run, summed up.
struct TSecondEvent {
    int Cpu = 0;
    int64_t Second = 0;
    int64_t FirstIteration = 1;
    TSummaryTotals Totals;
    int64_t Wrong = 0;
    std::vector<TBucketCount> Buckets;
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

using TEvent = std::variant<TStartEvent, TIterationEvent, TSecondEvent, TErrorEvent, TRetestEvent, TFailureEvent,
                            TSignalLogEvent, TEndEvent>;

// One line's event, its members checked; raises naming the line for what no run writes.
TEvent EventOf(const TFields& event, const std::string& kind);
// The same for a line per iteration or per second read in place; nothing for any other line,
// or for a member that could not be, which EventOf then names.
std::optional<TEvent> FlatEventOf(const TFlatLine& event, const std::string& kind);

} // namespace vornex
