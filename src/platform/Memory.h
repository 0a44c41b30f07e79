#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vornex {

// The bytes of a CPU's data (or unified) cache of `level` that fall to that CPU: the cache's
// size over the CPUs that share it. Nothing where the system does not say.
std::optional<uint64_t> CacheShareBytes(int cpu, int level, const std::string& sysfsRoot = "/sys");

// The memory the system can give without swapping; nothing where it does not say.
std::optional<uint64_t> AvailableMemoryBytes(const std::string& procRoot = "/proc");

} // namespace vornex
