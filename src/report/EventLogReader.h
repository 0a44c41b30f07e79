#pragma once

#include <optional>
#include <string>
#include <vector>

#include "burn/EngineResult.h"
#include "platform/MachineInfo.h"

namespace vornex {

// One run of a log, as the list of a log's runs tells it.
struct TLoggedRun {
    // Empty for a run written before runs carried their id.
    std::string Id;
    // The start event's time, UTC.
    std::string Time;
    // Its settings, CPUs and counts, without its records.
    TEngineResult Result;
    TRunSummary Summary;
};

struct TEventLogContents {
    // In the order they started.
    std::vector<TLoggedRun> Runs;
    // The last run in full, and the machine it ran on.
    TEngineResult Last;
    TMachineInfo Machine;
};

// No event of a log is longer; a longer line is not read into memory.
inline constexpr size_t MaxLogLineBytes = size_t{16} << 20;

// Every run of a log written by --log, each judged by its own minimum stability unless given
// another. Runs are told apart by their ids, so the runs of two writers whose lines interleave
// stay apart; in a log written before runs carried ids each start begins a run. A line cut
// off (by a crash or a full disk) at the end of the file or before a run's start is passed
// over; a run without its end reads as not Ended. A CPU's lines per second merge into its
// summary as they come (TCpuResult::Summary), in memory that does not grow with the log; its
// lines per iteration, of logs written before or with --log-iterations, are held as records and
// taken instead when the log has both. Only the records of runs whose lines overlap are held at
// once. Raises Exception for what is not a regular file or cannot be
// read, for a log of another format or schema, and for a value that cannot be, naming the line.
TEventLogContents ReadEventLog(const std::string& fileName, std::optional<double> minStabilityPct = std::nullopt);

} // namespace vornex
