#include "platform/Process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace vornex {

void Halt(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void OpenClosedStandardDescriptors()
{
    // Taken in order, each open gets the lowest free number: the one just found closed.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0)
            ::open("/dev/null", O_RDWR);
}

void Sleep(int32_t milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace vornex
