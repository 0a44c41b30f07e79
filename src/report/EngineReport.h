#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "burn/EngineResult.h"
#include "common/NumberFormat.h"
#include "platform/MachineInfo.h"
#include "report/EventLogReader.h"

namespace vornex {

// The window's three result lines over every CPU's iterations, a line per CPU and the verdict.
std::string EngineSummaryText(const TEngineResult& result, const TRunSummary& summary, const TFormatSettings& settings);

// The report of a log: with several runs a line for each, then the last run's summary, a line
// naming earlier runs that did not pass, and the last run's verdict.
std::string LogReportText(const TEventLogContents& log, const TRunSummary& summary, const TFormatSettings& settings);

// "Verdict: FAIL (3 wrong results on CPU 7)" and the like, with the throttled iterations
// when there were any; without a line end. Its figures have the separators of the table
// above it.
std::string VerdictLine(const TRunSummary& summary, const TEngineResult& result, const TFormatSettings& settings);
// Only the part in brackets: " (3 wrong results on CPU 7)".
std::string VerdictReason(const TRunSummary& summary, const TEngineResult& result, const TFormatSettings& settings);

// One line a program can parse, written the moment the wrong result is seen: "FAIL cpu=7 core=3
// package=0 workload=whetstone n=50000 iteration=1234 expected=<hex> got=<hex> module=7", and for
// a seeded workload " variant=avx2 slice=3 xor=<hex>" after it; for a reference pass
// " disagrees_with=1 settled_by=cpu:2"; and last " replay: " and the command that runs the input
// again.
std::string FailLine(const TEngineSettings& settings, const TResultError& error);
// The retest that follows it: "RETEST cpu=7 iteration=1234 retest=7/10 sibling=15:6/10
// other_core=8:0/10 scope=core".
std::string RetestReportLine(const TResultError& error);
// "vornex-cli replay --workload fma --n 16 --isa avx2 --seed 42 --slice 3 --cpu 7".
std::string ReplayCommand(const TEngineSettings& settings, const TResultError& error);
// The code path that replays a wrong result: the one asked for, else the path its mismatch
// names, else none (the best the CPU has).
std::string ReplayVariant(const TEngineSettings& settings, const TMismatch& mismatch);
// "core 3 of package 0 (CPU 3, 7)" and the like.
std::string ScopeText(const TFailureScope& scope);
// "Scope: " and the text, saying for every CPU tried that software or configuration is the likely
// cause; without a line end.
std::string ScopeLine(const TFailureScope& scope);
// "CPU 0 is slow: 39.2 % above its peers' median (preempted in 100 % of its iterations)"; without a
// line end.
std::string SlowCpuLine(int cpu, const TSlowCpu& slow, const TFormatSettings& settings);
// The highest clock any CPU reached in its own turns; nothing without one.
std::optional<double> HighestReachedClock(const TRunSummary& summary);
// "7/10 on CPU 7; sibling CPU 15: 6/10; other core, CPU 8: 0/10".
std::string RetestText(const TRetest& retest);
// Where a result went wrong, for people: "element 17, avx2, slice 3, xor 0x…".
std::string MismatchPlace(const TMismatch& mismatch);

// The layout "vornex-cli-run", schema version 2 (docs/json-format.md).
std::string EngineJson(const TEngineResult& result, const TRunSummary& summary, const TMachineInfo& machine);

// Parts shared with the event log.
nlohmann::ordered_json SettingsJson(const TEngineSettings& settings);
nlohmann::ordered_json MachineJson(const TMachineInfo& machine);
nlohmann::ordered_json ErrorJson(const TResultError& error);
nlohmann::ordered_json ScopeJson(const std::optional<TFailureScope>& scope);

} // namespace vornex
