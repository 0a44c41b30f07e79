#pragma once

#include <cstdio>

#include "platform/SupportedOs.h"

namespace vornex {

// Whether the stream writes to a terminal, where a progress bar may redraw itself.
bool IsTerminal(std::FILE* stream);

} // namespace vornex
