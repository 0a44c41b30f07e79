#pragma once

// Counts the process's heap allocations by standing in for the C library's malloc, calloc and
// realloc, through which operator new and C libraries such as OpenSSL and zlib allocate.
// Include it in one file of a test executable only. AddressSanitizer brings an allocator of its
// own, which must stay in place: under it nothing is counted.

#include <atomic>
#include <cstddef>

namespace vornex {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool CountsAllocations = false;
#else
inline constexpr bool CountsAllocations = true;
#endif

inline std::atomic<long> Allocations{0};

// The allocations `work` makes.
template <class F>
long AllocationsIn(F&& work)
{
    const long before = Allocations.load();
    work();
    return Allocations.load() - before;
}

} // namespace vornex

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);

void* malloc(size_t size) noexcept
{
    ++vornex::Allocations;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    ++vornex::Allocations;
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept
{
    ++vornex::Allocations;
    return __libc_realloc(pointer, size);
}
}
#endif
