#pragma once

#include <memory>
#include <string>

#include "burn/EngineResult.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"

namespace vornex {

// The run as JSON Lines, one event a line: "start", "iteration" (every iteration of every
// CPU), "error", "failure" and "end". Lines are appended; Flush writes them and makes them
// survive a crash, so after a freeze or a power cut the file still tells which CPU ran what
// and for how long. Layout in docs/json-format.md.
class TEventLog {
public:
    explicit TEventLog(const std::string& fileName);

    void Start(const TEngineResult& result, const TMachineInfo& machine);
    // Iteration `index` (from 0) of `cpu`.
    void Iteration(int cpu, int64_t index, const TIterationRecord& record, const TIterationSensors& sensors);
    void Error(const TResultError& error);
    void Failure(int cpu, const std::string& message);
    void End(const TEngineResult& result, const TRunSummary& summary);
    void Flush();

private:
    TAppendFile FFile;
    std::string FPending;
};

// The last run of a log. A log cut off in the middle of a line (as a crash leaves it) loses
// only that line; one without the end event reads as not Ended. Raises Exception when the
// file cannot be read or holds no run.
TEngineResult ReadEventLog(const std::string& fileName);

} // namespace vornex
