#include "burn/BufferSize.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace vornex {

namespace {

// Besides the CPUs' own runs, the reference passes keep up to three and a retest makes one more.
constexpr uint64_t OtherRuns = 4;
// Besides the workers: the main thread, the one that starts the run, the sensors', the error
// counters', the reference passes' and the pinned one of the pass it waits for, the turns' and a
// retest's.
constexpr uint64_t OtherThreads = 8;
// What the rest of a run takes beside its buffers and stacks: its records, the log's and the
// output's buffers, the files written at its end.
constexpr uint64_t Headroom = uint64_t{32} << 20;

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

std::string MiB(uint64_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

// As --size takes it, rounded down: "68M", "512K".
std::string SizeText(uint64_t bytes)
{
    return bytes >= (uint64_t{1} << 20) ? std::to_string(bytes >> 20) + "M" : std::to_string(bytes >> 10) + "K";
}

std::string CpusText(size_t cpus)
{
    return std::to_string(cpus) + (cpus == 1 ? " CPU" : " CPUs");
}

// The largest buffer each run of `cpus` CPUs may have, and the limit that sets it.
struct TBufferRoom {
    uint64_t Bytes = std::numeric_limits<uint64_t>::max();
    std::string Limit;
};

// The threads' stacks take address space whether the run has buffers or not: a room that cannot
// hold them cannot start the run.
TBufferRoom RoomFor(size_t cpus, const TMemoryRoom& room)
{
    const uint64_t runs = cpus + OtherRuns;
    TBufferRoom buffers;
    const auto bound = [&](const std::optional<uint64_t>& bytes, const std::string& limit) {
        if (bytes && *bytes / runs < buffers.Bytes)
            buffers = {*bytes / runs, MiB(*bytes) + " " + limit};
    };
    bound(room.Free, "of free memory");
    bound(room.Cgroup, "that the memory limit of this process's cgroup leaves");
    if (!room.AddressSpace)
        return buffers;
    const uint64_t fixed = (cpus + OtherThreads) * ThreadStackBytes() + Headroom;
    if (*room.AddressSpace < fixed)
        throw EMemoryShort("the address-space limit (ulimit -v) leaves this process " + MiB(*room.AddressSpace)
                           + ", and a run on " + CpusText(cpus) + " takes at least " + MiB(fixed)
                           + " for its threads' stacks and its records: raise the limit or burn fewer CPUs");
    bound(*room.AddressSpace - fixed, "that the address-space limit (ulimit -v) leaves beside the threads' stacks");
    return buffers;
}

void CheckFits(uint64_t bytes, size_t cpus, const TBufferRoom& room)
{
    if (bytes < SmallestBufferBytes)
        throw Exception("a buffer of " + std::to_string(bytes) + " bytes is too small: it takes at least "
                        + std::to_string(SmallestBufferBytes));
    if (bytes > room.Bytes)
        throw EMemoryShort("--size: buffers of " + std::to_string(bytes) + " bytes for " + CpusText(cpus)
                           + ", three reference passes and a retest would take more than the " + room.Limit
                           + ": the most that fits is --size " + SizeText(room.Bytes));
}

// The kernel's own choice, made smaller where the room asks for it.
uint64_t DefaultBytes(const TWorkload& workload, const std::vector<int>& cpus, const TBufferRoom& room)
{
    const uint64_t fitting = room.Bytes / SmallestBufferBytes * SmallestBufferBytes;
    if (fitting < SmallestBufferBytes)
        throw EMemoryShort("no room for the buffers of " + std::string(workload.Name) + " on " + CpusText(cpus.size())
                           + ", three reference passes and a retest: only " + room.Limit);
    return std::min(workload.DefaultBufferBytes(cpus.empty() ? 0 : cpus.front(), cpus.size()), fitting);
}

} // namespace

uint64_t BufferBytesFor(const TWorkload& workload, std::string_view size, const std::vector<int>& cpus,
                        const std::string& sysfsRoot, const TMemoryRoom& room)
{
    if (!workload.DefaultBufferBytes && !size.empty())
        throw Exception(std::string("the ") + workload.Name + " workload has no buffer to size");
    const TBufferRoom buffers = RoomFor(cpus.size(), room);
    if (!workload.DefaultBufferBytes)
        return 0;
    if (size.empty())
        return DefaultBytes(workload, cpus, buffers);
    const uint64_t bytes = CacheLevelBytes(size, cpus, sysfsRoot).value_or(0);
    const uint64_t chosen = bytes ? bytes : NumberOfBytes(size);
    CheckFits(chosen, cpus.size(), buffers);
    return chosen;
}

} // namespace vornex
