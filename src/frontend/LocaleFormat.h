#pragma once

#include "common/NumberFormat.h"

namespace vornex {

// The separators of the user's regional settings.
TFormatSettings LocaleFormatSettings();

} // namespace vornex
