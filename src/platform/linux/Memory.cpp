/*
 * Works out how much memory the process may still take, and what a thread's stack and a CPU's
 * share of a cache come to. MemoryRoom gathers three separate bounds: what the kernel reports as
 * available, what the cgroups leave, and what the address space limit leaves. AvailableMemoryBytes
 * reduces the first two to the smaller one. A bound that is not set or cannot be read is nullopt,
 * which means unknown or unlimited and never zero room. The sysfs and procfs roots are parameters,
 * carried down to the helpers that build the paths.
 */
#include "platform/Memory.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <malloc.h>
#include <pthread.h>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "common/Conversion.h"
#include "platform/Files.h"

namespace vornex {

namespace {

namespace fs = std::filesystem;

// An empty file counts as unreadable. Without a newline find gives npos, and substr then returns
// the whole text.
std::optional<std::string> FirstLine(const fs::path& file)
{
    const TKernelText read = ReadKernelFile(file.string());
    if (!read.Read() || read.Text.empty())
        return std::nullopt;
    return read.Text.substr(0, read.Text.find('\n'));
}

// The lines are views into text, so the caller has to keep the string alive while using them.
std::vector<std::string_view> LinesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        // The last line may have no newline, and then end + 1 would lie beyond the text.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// "32K", "32768K", "1M" as sysfs writes a cache's size.
std::optional<uint64_t> SizeBytes(std::string_view text)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || value == 0)
        return std::nullopt;
    // What follows the digits has to be exactly one known unit: "32K" gives 32 and "K", hence
    // 32768, while "32KB" gives nullopt.
    const std::string_view unit(end, static_cast<size_t>(text.data() + text.size() - end));
    if (unit.empty())
        return value;
    if (unit == "K")
        return value << 10;
    if (unit == "M")
        return value << 20;
    if (unit == "G")
        return value << 30;
    return std::nullopt;
}

// "0-1,4,6-7": how many CPUs the list names.
std::optional<uint64_t> CountOfCpuList(std::string_view list)
{
    uint64_t count = 0;
    while (!list.empty()) {
        const std::string_view range = list.substr(0, list.find(','));
        // Drops the range and its comma; the last range has no comma, hence the min.
        list.remove_prefix(std::min(list.size(), range.size() + 1));
        unsigned first = 0;
        unsigned last = 0;
        const auto [dash, error] = std::from_chars(range.data(), range.data() + range.size(), first);
        if (error != std::errc())
            return std::nullopt;
        // A lone number is a range of one. "0-1,4,6-7" adds 2, 1 and 2, which makes 5.
        last = first;
        if (dash != range.data() + range.size()
            && (*dash != '-' || std::from_chars(dash + 1, range.data() + range.size(), last).ec != std::errc()))
            return std::nullopt;
        if (last < first)
            return std::nullopt;
        count += last - first + 1;
    }
    // An empty list gives nullopt rather than 0, so CacheShareBytes can divide by the result.
    return count == 0 ? std::nullopt : std::optional(count);
}

// The value of "NAME value" lines as /proc/meminfo and memory.stat write them.
std::optional<uint64_t> Field(const fs::path& file, std::string_view name)
{
    const TKernelText read = ReadKernelFile(file.string());
    for (const std::string_view line : LinesOf(read.Text)) {
        // The space after the name keeps a longer name that merely starts the same from matching.
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ' ')
            continue;
        std::string_view value = line.substr(name.size());
        value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
        // Ends at the next space, so a unit such as "kB" is cut off and the caller has to scale
        // the number.
        return WholeNumber<uint64_t>(value.substr(0, value.find(' ')));
    }
    return std::nullopt;
}

// The files of one cgroup version's memory controller.
struct TCgroupFiles {
    const char* Limit;
    const char* Usage;
    // The file cache in memory.stat, which the kernel drops before it reaches the limit.
    const char* Reclaimable;
};
constexpr TCgroupFiles CgroupV1{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};
constexpr TCgroupFiles CgroupV2{"memory.max", "memory.current", "inactive_file"};

// v1 writes no limit as the largest count of pages, v2 as "max".
constexpr uint64_t NoLimit = uint64_t{1} << 62;

// What one cgroup's own limit leaves, or nullopt if it sets none; "max" is no number and ends up
// there too. With a limit of 1000, a usage of 700 and 200 of reclaimable cache, 500 are held and
// 500 are left.
std::optional<uint64_t> CgroupRoomOf(const fs::path& folder, const TCgroupFiles& files)
{
    const std::optional<std::string> limitText = FirstLine(folder / files.Limit);
    const std::optional<uint64_t> limit = limitText ? WholeNumber<uint64_t>(*limitText) : std::nullopt;
    if (!limit || *limit >= NoLimit)
        return std::nullopt;
    const std::optional<std::string> usageText = FirstLine(folder / files.Usage);
    const uint64_t usage = usageText ? WholeNumber<uint64_t>(*usageText).value_or(0) : 0;
    // The files are read one after another and may disagree, so both subtractions are capped to
    // keep the unsigned results from wrapping round. An unreadable usage or cache figure counts as
    // 0.
    const uint64_t held = usage - std::min(usage, Field(folder / "memory.stat", files.Reclaimable).value_or(0));
    return *limit - std::min(*limit, held);
}

// "/a/b" of a line "4:memory:/a/b" (v1) or "0::/a/b" (v2) of /proc/self/cgroup, v1's memory
// controller first, and where its files are.
struct TCgroupPlace {
    fs::path Folder;
    fs::path Root;
    const TCgroupFiles* Files;
};

// "cpu,memory": v1 lists the controllers of a hierarchy.
bool NamesMemory(std::string_view controllers)
{
    while (!controllers.empty()) {
        const std::string_view name = controllers.substr(0, controllers.find(','));
        if (name == "memory")
            return true;
        controllers.remove_prefix(std::min(controllers.size(), name.size() + 1));
    }
    return false;
}

std::optional<TCgroupPlace> OwnCgroup(const std::string& procRoot, const std::string& sysfsRoot)
{
    const TKernelText read = ReadKernelFile(procRoot + "/self/cgroup");
    std::optional<TCgroupPlace> unified;
    for (const std::string_view line : LinesOf(read.Text)) {
        const size_t first = line.find(':');
        // Without a first colon the search must not go on: npos + 1 is 0, and it would start again
        // at the beginning of the line.
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        // The leading slash has to go, because appending an absolute path with operator/ would
        // replace the root instead of extending it.
        const fs::path path = fs::path(line.substr(second + 1)).relative_path();
        if (NamesMemory(controllers)) {
            const fs::path root = fs::path(sysfsRoot) / "fs/cgroup/memory";
            return TCgroupPlace{root / path, root, &CgroupV1};
        }
        // Only remembered, not returned: a machine may mount both versions, and a later v1 line
        // that names memory takes precedence.
        if (controllers.empty())
            unified
                = TCgroupPlace{fs::path(sysfsRoot) / "fs/cgroup" / path, fs::path(sysfsRoot) / "fs/cgroup", &CgroupV2};
    }
    return unified;
}

// A cgroup's limit holds for every cgroup below it: the tightest of the way up counts.
std::optional<uint64_t> CgroupRoom(const std::string& procRoot, const std::string& sysfsRoot)
{
    const std::optional<TCgroupPlace> place = OwnCgroup(procRoot, sysfsRoot);
    if (!place)
        return std::nullopt;
    std::optional<uint64_t> room;
    // Climbs from the process's own cgroup to the root, both included. For "0::/" the folder ends
    // in a slash and differs from Root at first, but its parent is Root, where the climb stops.
    // The second test ends the loop at the top of any path that never meets Root.
    for (fs::path folder = place->Folder;; folder = folder.parent_path()) {
        if (const std::optional<uint64_t> own = CgroupRoomOf(folder, *place->Files))
            room = std::min(room.value_or(*own), *own);
        if (folder == place->Root || folder == folder.parent_path())
            return room;
    }
}

std::optional<uint64_t> AddressSpaceRoom(const std::string& procRoot)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    const std::optional<std::string> statm = FirstLine(fs::path(procRoot) / "self/statm");
    const std::string_view size = statm ? std::string_view(*statm).substr(0, statm->find(' ')) : std::string_view();
    // The first number of statm is the mapped size in pages. If it cannot be read, nothing counts
    // as mapped and the whole limit is returned.
    const uint64_t mapped = WholeNumber<uint64_t>(size).value_or(0) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return limit.rlim_cur - std::min<uint64_t>(limit.rlim_cur, mapped);
}

std::optional<uint64_t> Smaller(const std::optional<uint64_t>& a, const std::optional<uint64_t>& b)
{
    if (a && b)
        return std::min(*a, *b);
    // A missing bound does not restrict the other; the result is missing only when both are.
    return a ? a : b;
}

} // namespace

// Divides a cache evenly among the CPUs that share it: 32 MiB listed for 16 CPUs gives 2 MiB each.
// Instruction caches are passed over, and an entry with an unusable size or sharer list gives way
// to the next one.
std::optional<uint64_t> CacheShareBytes(int cpu, int level, const std::string& sysfsRoot)
{
    const fs::path caches = fs::path(sysfsRoot) / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "cache";
    std::error_code error;
    for (const auto& index : fs::directory_iterator(caches, error)) {
        if (FirstLine(index.path() / "level") != std::to_string(level)
            || FirstLine(index.path() / "type") == "Instruction")
            continue;
        const std::optional<std::string> size = FirstLine(index.path() / "size");
        const std::optional<std::string> sharers = FirstLine(index.path() / "shared_cpu_list");
        const std::optional<uint64_t> bytes = size ? SizeBytes(*size) : std::nullopt;
        // A missing list means a cache of the CPU's own, but a list that cannot be parsed rules
        // the entry out.
        const std::optional<uint64_t> count = sharers ? CountOfCpuList(*sharers) : std::optional<uint64_t>(1);
        if (bytes && count)
            return *bytes / *count;
    }
    return std::nullopt;
}

TMemoryRoom MemoryRoom(const std::string& procRoot, const std::string& sysfsRoot)
{
    // meminfo counts in kibibytes, hence the shift by 10 below.
    const std::optional<uint64_t> kilobytes = Field(fs::path(procRoot) / "meminfo", "MemAvailable:");
    return {kilobytes ? std::optional(*kilobytes << 10) : std::nullopt, CgroupRoom(procRoot, sysfsRoot),
            AddressSpaceRoom(procRoot)};
}

std::optional<uint64_t> AvailableMemoryBytes(const std::string& procRoot)
{
    const TMemoryRoom room = MemoryRoom(procRoot);
    return Smaller(room.Free, room.Cgroup);
}

uint64_t ThreadStackBytes()
{
    constexpr uint64_t Usual = uint64_t{8} << 20;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0)
        return Usual;
    size_t bytes = 0;
    size_t guard = 0;
    const bool told = ::pthread_attr_getstacksize(&attributes, &bytes) == 0
        && ::pthread_attr_getguardsize(&attributes, &guard) == 0 && bytes > 0;
    ::pthread_attr_destroy(&attributes);
    // The guard area is mapped along with each stack, so it belongs to what a thread takes up. If
    // either size is not told, the usual 8 MiB stands in.
    return told ? bytes + guard : Usual;
}

// glibc otherwise creates further arenas for threads, and each reserves address space that counts
// against RLIMIT_AS long before it is used. One shared arena avoids that at the price of more
// contention, so it is chosen only when a limit is set.
void ShareHeapUnderAddressLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        // NOLINTNEXTLINE(concurrency-mt-unsafe): called before any thread starts, as the header says
        ::mallopt(M_ARENA_MAX, 1);
}

} // namespace vornex
