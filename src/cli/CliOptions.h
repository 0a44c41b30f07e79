#pragma once

#include <optional>
#include <string>
#include <vector>

#include "burn/Engine.h"
#include "burn/Statistics.h"
#include "burn/Workloads.h"
#include "common/Exceptions.h"

namespace vornex {

// The multi-CPU burn: any of its options turns it on.
struct TEngineOptions {
    bool Enabled = false;
    // The run; its workload, n and iterations are those of TCliOptions::Burn.
    TEngineSettings Settings;
    // Given for 'report', it judges the log by this minimum instead of the run's own.
    bool MinStabilityGiven = false;
    std::string LogFile;
    // The log gets a line per iteration of each CPU beside its lines per second.
    bool LogIterations = false;
    // Node exporter textfile metrics, kept up to date while the run goes on.
    std::string PromFile;
    // A line per iteration of each CPU on standard output, instead of the bar or status lines.
    bool EachIteration = false;
};

// "vornex-cli replay": one input of a run again on one CPU, told by the options or by a log.
struct TReplayOptions {
    bool Enabled = false;
    std::string LogFile;
    std::optional<int> Cpu;
    std::optional<int64_t> Slice;
    // --retest as given: the runs to make.
    std::optional<int> Runs;
};

struct TCliOptions {
    TBurnSettings Burn;
    bool IterationsGiven = false;
    bool SeedGiven = false;
    // --size as given: the buffer of the cache and memory kernels.
    std::string BufferSize;
    TEngineOptions Engine;
    std::string DataFile;
    std::string JsonFile;
    std::string ChartFile;
    // "vornex-cli report FILE": the summary of a run's event log.
    std::string ReportFile;
    TReplayOptions Replay;
    bool Help = false;
    bool Version = false;
};

// A command line that cannot be run; exit code 2.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

// Reads the arguments after the program name. Raises EUsage, carrying the window's own
// message for a count or n it would refuse. CPU lists are checked against this machine.
TCliOptions ParseOptions(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

} // namespace vornex
