#include "burn/BufferSize.h"

#include <array>
#include <charconv>
#include <limits>

#include "common/Exceptions.h"
#include "platform/Memory.h"

namespace vornex {

namespace {

// Besides the CPUs' own runs, the reference passes keep up to three.
constexpr uint64_t ReferenceRuns = 3;

struct TSuffix {
    char Letter;
    int Shift;
};
constexpr std::array<TSuffix, 3> Suffixes{{{'K', 10}, {'M', 20}, {'G', 30}}};

std::optional<uint64_t> CacheLevelBytes(std::string_view size, const std::vector<int>& cpus,
                                        const std::string& sysfsRoot)
{
    if (size.size() != 2 || (size[0] != 'l' && size[0] != 'L') || size[1] < '1' || size[1] > '3')
        return std::nullopt;
    const int level = size[1] - '0';
    const std::optional<uint64_t> bytes = CacheShareBytes(cpus.empty() ? 0 : cpus.front(), level, sysfsRoot);
    if (!bytes)
        throw Exception("the system does not tell the size of the level " + std::to_string(level)
                        + " cache: give --size in bytes");
    return bytes;
}

uint64_t NumberOfBytes(std::string_view size)
{
    uint64_t count = 0;
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), count);
    std::string_view suffix(end, static_cast<size_t>(size.data() + size.size() - end));
    int shift = 0;
    for (const TSuffix& known : Suffixes)
        if (suffix.size() == 1 && (suffix[0] == known.Letter || suffix[0] == known.Letter + ('a' - 'A')))
            shift = known.Shift, suffix = {};
    if (error != std::errc() || !suffix.empty() || count > std::numeric_limits<uint64_t>::max() >> shift)
        throw Exception("'" + std::string(size) + "' is not a size: give l1, l2, l3 or bytes such as 64M");
    return count << shift;
}

void CheckFits(uint64_t bytes, size_t cpus)
{
    if (bytes < SmallestBufferBytes)
        throw Exception("a buffer of " + std::to_string(bytes) + " bytes is too small: it takes at least "
                        + std::to_string(SmallestBufferBytes));
    const std::optional<uint64_t> available = AvailableMemoryBytes();
    const uint64_t runs = cpus + ReferenceRuns;
    if (available && bytes > *available / runs)
        throw Exception("buffers of " + std::to_string(bytes) + " bytes for " + std::to_string(cpus)
                        + " CPUs and the reference passes would take more than the " + std::to_string(*available)
                        + " bytes of free memory");
}

} // namespace

uint64_t BufferBytesFor(const TWorkload& workload, std::string_view size, const std::vector<int>& cpus,
                        const std::string& sysfsRoot)
{
    if (!workload.DefaultBufferBytes) {
        if (size.empty())
            return 0;
        throw Exception(std::string("the ") + workload.Name + " workload has no buffer to size");
    }
    if (size.empty())
        return workload.DefaultBufferBytes(cpus.empty() ? 0 : cpus.front(), cpus.size());
    const uint64_t bytes = CacheLevelBytes(size, cpus, sysfsRoot).value_or(0);
    const uint64_t chosen = bytes ? bytes : NumberOfBytes(size);
    CheckFits(chosen, cpus.size());
    return chosen;
}

} // namespace vornex
