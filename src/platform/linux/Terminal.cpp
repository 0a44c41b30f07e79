/*
 * Tells whether a stream is attached to a terminal, by its descriptor.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace vornex {

bool IsTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

} // namespace vornex
