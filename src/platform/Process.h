#pragma once

#include <cstdint>

#include "platform/SupportedOs.h"

namespace vornex {

// Ends the process at once with the given code: no window is asked to close.
[[noreturn]] void Halt(int exitCode);

// Opens /dev/null on each of the descriptors 0 to 2 that the process was started without, so
// that no file opened later takes a standard stream's number: output meant for the terminal
// never lands in a log, nor a log's lines on the terminal.
void OpenClosedStandardDescriptors();

// Suspends the calling thread.
void Sleep(int32_t milliseconds);

} // namespace vornex
