#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "burn/EngineResult.h"
#include "common/NumberFormat.h"

namespace vornex {

// The summary's lines on the machine's error counters: which could be read, then each rise with
// its time since the first reading and how it weighs. Nothing for a run that did not watch them.
std::string MachineSignalLines(const TEngineResult& result, const TFormatSettings& settings);

// The rises that weigh in the verdict, for its reason: "1 uncorrected hardware error: MCE on CPU 3";
// empty when none weighed.
std::string HardwareErrorsText(const TRunSummary& summary, const TEngineResult& result);

// The JSON's "machine_signals" (null for a run that did not watch them): {"start_ns", "sources":
// [{"signal", "status", "reason"}], "events": [{"time_ns", "signal", "cpu" or "controller",
// "rise"}], "uncorrected", "corrected"}; the log writes its sources and events apart.
nlohmann::ordered_json SourcesJson(const TMachineSignals& watched);
nlohmann::ordered_json SignalEventJson(const TSignalEvent& event);
nlohmann::ordered_json MachineSignalsJson(const TEngineResult& result, const TRunSummary& summary);

} // namespace vornex
