#pragma once

#include <string>
#include <string_view>

#include "burn/BurnLoop.h"
#include "platform/MachineInfo.h"

namespace vornex {

// The layout "vornex-cli-run", version 1, documented in docs/json-format.md.
std::string RunJson(const TBurnSettings& settings, const TMachineInfo& machine, const TRunRecord& run);

// A quoted JSON string; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);
// The shortest text that reads back as the same double; null for NaN and infinities.
std::string JsonNumber(double value);

} // namespace vornex
