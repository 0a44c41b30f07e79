#pragma once

#include <cstdint>

#include "platform/SupportedOs.h"

namespace vornex {

// Ends the process at once with the given code: no window is asked to close.
[[noreturn]] void Halt(int exitCode);

// Suspends the calling thread.
void Sleep(int32_t milliseconds);

} // namespace vornex
