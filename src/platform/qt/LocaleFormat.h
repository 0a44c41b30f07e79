#pragma once

#include "common/NumberFormat.h"

// The separators of the user's regional settings.
TFormatSettings LocaleFormatSettings();
