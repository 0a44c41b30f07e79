#include "platform/Memory.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace vornex {

namespace {

std::optional<std::string> FirstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    return line;
}

// "32K", "32768K", "1M" as sysfs writes a cache's size.
std::optional<uint64_t> SizeBytes(std::string_view text)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || value == 0)
        return std::nullopt;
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
        list.remove_prefix(std::min(list.size(), range.size() + 1));
        unsigned first = 0;
        unsigned last = 0;
        const auto [dash, error] = std::from_chars(range.data(), range.data() + range.size(), first);
        if (error != std::errc())
            return std::nullopt;
        last = first;
        if (dash != range.data() + range.size()
            && (*dash != '-' || std::from_chars(dash + 1, range.data() + range.size(), last).ec != std::errc()))
            return std::nullopt;
        if (last < first)
            return std::nullopt;
        count += last - first + 1;
    }
    return count == 0 ? std::nullopt : std::optional(count);
}

} // namespace

std::optional<uint64_t> CacheShareBytes(int cpu, int level, const std::string& sysfsRoot)
{
    const std::filesystem::path caches
        = std::filesystem::path(sysfsRoot) / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "cache";
    std::error_code error;
    for (const auto& index : std::filesystem::directory_iterator(caches, error)) {
        if (FirstLine(index.path() / "level") != std::to_string(level)
            || FirstLine(index.path() / "type") == "Instruction")
            continue;
        const std::optional<std::string> size = FirstLine(index.path() / "size");
        const std::optional<std::string> sharers = FirstLine(index.path() / "shared_cpu_list");
        const std::optional<uint64_t> bytes = size ? SizeBytes(*size) : std::nullopt;
        const std::optional<uint64_t> count = sharers ? CountOfCpuList(*sharers) : std::optional<uint64_t>(1);
        if (bytes && count)
            return *bytes / *count;
    }
    return std::nullopt;
}

std::optional<uint64_t> AvailableMemoryBytes(const std::string& procRoot)
{
    constexpr std::string_view Available = "MemAvailable:";
    std::ifstream meminfo(std::filesystem::path(procRoot) / "meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        if (!line.starts_with(Available))
            continue;
        const size_t digits = line.find_first_not_of(' ', Available.size());
        uint64_t kilobytes = 0;
        if (digits == std::string::npos
            || std::from_chars(line.data() + digits, line.data() + line.size(), kilobytes).ec != std::errc())
            return std::nullopt;
        return kilobytes << 10;
    }
    return std::nullopt;
}

} // namespace vornex
