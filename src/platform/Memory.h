#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vornex {

// The bytes of a CPU's data (or unified) cache of `level` that fall to that CPU: the cache's
// size over the CPUs that share it. Nothing where the system does not say.
std::optional<uint64_t> CacheShareBytes(int cpu, int level, const std::string& sysfsRoot = "/sys");

// How much more memory this process may take, by each limit that bounds it; nothing for a
// limit that does not apply or that the system does not tell.
struct TMemoryRoom {
    // What the system can give without swapping (MemAvailable).
    std::optional<uint64_t> Free;
    // What the process's memory cgroup and those above it may still take: the tightest limit
    // (v2 memory.max, v1 memory.limit_in_bytes) less what the cgroup holds, its file cache that
    // can be dropped not counted.
    std::optional<uint64_t> Cgroup;
    // What the address-space limit (RLIMIT_AS, ulimit -v) leaves beside what the process has
    // mapped already.
    std::optional<uint64_t> AddressSpace;
};

// procRoot's self/cgroup names the cgroup, found under sysfsRoot's fs/cgroup.
TMemoryRoom MemoryRoom(const std::string& procRoot = "/proc", const std::string& sysfsRoot = "/sys");

// The memory the system can give this process without swapping or passing its cgroup's limit;
// nothing where neither says.
std::optional<uint64_t> AvailableMemoryBytes(const std::string& procRoot = "/proc");

// The address space each new thread takes for its stack.
uint64_t ThreadStackBytes();

// Under an address-space limit, keeps the C library from reserving 64 MiB of address space for
// each thread that allocates: every thread takes from one heap, so that the buffers the run was
// sized for still fit. Call it before any thread starts.
void ShareHeapUnderAddressLimit();

} // namespace vornex
