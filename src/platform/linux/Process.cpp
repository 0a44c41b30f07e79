#include "platform/Process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vornex {

void Halt(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void Sleep(int32_t milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace vornex
