#pragma once

#include <string>

#include "burn/EngineResult.h"
#include "platform/Sensors.h"

namespace vornex {

// "ok", "absent", "unavailable: permission" or "unavailable: read error".
const char* SensorStatusText(TSensorStatus status);

// One line on what the sensors can read, each kind named with what was found or why nothing
// was; "no sensors readable on this machine" when nothing, followed by the kinds that only
// root may read.
std::string SensorAvailabilityText(const TSensorAvailability& found);
// A run's line: a live run's in these words, a log's as the log tells it.
std::string SensorLineOf(const TEngineResult& result);

} // namespace vornex
