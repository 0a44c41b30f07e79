#pragma once

#include <string>

#include "platform/Sensors.h"

namespace vornex {

// "ok", "absent", "unavailable: permission" or "unavailable: read error".
const char* SensorStatusText(TSensorStatus status);

// One line on what the sensors can read, each kind named with what was found or why nothing
// was; "no sensors readable on this machine" when nothing, followed by the kinds that only
// root may read.
std::string SensorAvailabilityText(const TSensorAvailability& found);

} // namespace vornex
