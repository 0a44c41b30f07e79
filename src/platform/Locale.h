#pragma once

#include "common/NumberFormat.h"
#include "platform/SupportedOs.h"

namespace vornex {

// The decimal and thousands separators of the user's numeric locale (LC_ALL, LC_NUMERIC,
// LANG). The C and POSIX locales, and a locale this system cannot load, give "." and ",".
TFormatSettings SystemFormatSettings();

} // namespace vornex
