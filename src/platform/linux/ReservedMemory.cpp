/*
 * Holds a private anonymous mapping for the object's lifetime; MAP_POPULATE has its pages faulted
 * in up front rather than at first use. A size of zero maps nothing.
 */
#include "platform/ReservedMemory.h"

#include <cerrno>
#include <string>
#include <sys/mman.h>
#include <system_error>

#include "common/Exceptions.h"

namespace vornex {

TReservedMemory::TReservedMemory(size_t bytes) : FSize(bytes)
{
    if (bytes == 0)
        return;
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (data == MAP_FAILED) {
        // Kibibytes are rounded up, so a single byte reads as 1 KiB and not 0.
        const bool large = bytes >= (size_t{1} << 20);
        throw Exception("cannot reserve " + std::to_string(large ? bytes >> 20 : (bytes + 1023) >> 10)
                        + (large ? " MiB" : " KiB") + " of memory: " + std::system_category().message(errno));
    }
    FData = data;
}

TReservedMemory::~TReservedMemory()
{
    if (FData)
        ::munmap(FData, FSize);
}

} // namespace vornex
