#include "platform/ReservedMemory.h"

#include <cerrno>
#include <string>
#include <sys/mman.h>
#include <system_error>

#include "common/Exceptions.h"

namespace vornex {

TReservedMemory::TReservedMemory(size_t bytes, bool populate) : FSize(bytes)
{
    if (bytes == 0)
        return;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : MAP_NORESERVE);
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (data == MAP_FAILED)
        throw Exception("cannot reserve " + std::to_string(bytes >> 20)
                        + " MiB of address space: " + std::system_category().message(errno));
    FData = data;
}

TReservedMemory::~TReservedMemory()
{
    if (FData)
        ::munmap(FData, FSize);
}

} // namespace vornex
