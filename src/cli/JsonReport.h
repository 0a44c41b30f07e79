#pragma once

#include <string>
#include <string_view>

#include "cli/BurnLoop.h"
#include "cli/CliOptions.h"
#include "cli/MachineInfo.h"

// The layout "vornex-cli-run", version 1, documented in docs/json-format.md.
std::string RunJson(const TCliOptions& options, const TMachineInfo& machine, const TRunRecord& run);

// A quoted JSON string; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);
// The shortest text that reads back as the same double; null for NaN and infinities.
std::string JsonNumber(double value);
