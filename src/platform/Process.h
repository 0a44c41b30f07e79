#pragma once

#include <cstdint>

// Ends the process at once with the given code: no window is asked to close.
[[noreturn]] void Halt(int exitCode);

// Suspends the calling thread.
void Sleep(int32_t milliseconds);
