/*
 * Answers which CPUs the process may use, pins threads to them and reads where each CPU sits in
 * the machine. Affinity goes through TCpuMask, a heap-allocated mask sized at run time, because
 * the fixed cpu_set_t ends at 1024 CPUs. Topology comes from sysfs text files, where an id that
 * cannot be read becomes -1, and SameCore relies on that mark.
 */
#include "platform/Cpus.h"

#include "common/Conversion.h"
#include "common/Exceptions.h"
#include "platform/Files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace vornex {
namespace {

// A CPU mask for CPUs 0 to capacity - 1, of the size the kernel's calls take.
class TCpuMask {
public:
    explicit TCpuMask(int capacity)
        : FCapacity(capacity), FBytes(CPU_ALLOC_SIZE(capacity)), FSet(CPU_ALLOC(capacity), &FreeSet)
    {
        if (!FSet)
            throw std::bad_alloc();
        // CPU_ALLOC does not clear the memory, so stray bits would otherwise count as members.
        CPU_ZERO_S(FBytes, FSet.get());
    }

    cpu_set_t* Set() { return FSet.get(); }
    size_t Bytes() const { return FBytes; }
    void Add(int cpu) { CPU_SET_S(cpu, FBytes, FSet.get()); }

    std::vector<int> Members() const
    {
        std::vector<int> cpus;
        for (int cpu = 0; cpu < FCapacity; ++cpu)
            if (CPU_ISSET_S(cpu, FBytes, FSet.get()))
                cpus.push_back(cpu);
        return cpus;
    }

private:
    static void FreeSet(cpu_set_t* set) { CPU_FREE(set); }

    int FCapacity;
    size_t FBytes;
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> FSet;
};

std::string SystemMessage(int error)
{
    return std::system_category().message(error);
}

// The whole file as one integer, or -1.
int ReadId(const std::filesystem::path& file)
{
    const std::string text = Trim(ReadKernelFile(file.string()).Text);
    return WholeNumber<int>(text).value_or(-1);
}

} // namespace

std::vector<int> AllowedCpus()
{
    // The kernel refuses a mask smaller than its own with EINVAL: grow until it fits.
    for (int capacity = std::max(ConfiguredCpuCount(), 1024);; capacity *= 2) {
        TCpuMask mask(capacity);
        if (sched_getaffinity(0, mask.Bytes(), mask.Set()) == 0)
            return mask.Members();
        // Doubling from 1024 reaches 1 << 22 at the thirteenth try; EINVAL there, or another error
        // at any size, ends the search.
        if (errno != EINVAL || capacity >= (1 << 22))
            throw Exception("Cannot read the CPUs this process may run on: " + SystemMessage(errno));
    }
}

int ConfiguredCpuCount()
{
    return static_cast<int>(sysconf(_SC_NPROCESSORS_CONF));
}

void PinCurrentThread(int cpu)
{
    if (cpu < 0)
        throw Exception("Cannot pin a thread to CPU " + std::to_string(cpu) + ": there is no such CPU");
    // A mask just long enough for this CPU will do, as the kernel takes CPUs beyond a short mask
    // as not set.
    TCpuMask mask(cpu + 1);
    mask.Add(cpu);
    // The pthread call returns its error instead of setting errno.
    const int error = pthread_setaffinity_np(pthread_self(), mask.Bytes(), mask.Set());
    if (error != 0)
        throw Exception("Cannot pin a thread to CPU " + std::to_string(cpu) + ": " + SystemMessage(error));
}

double ThreadCpuSeconds() noexcept
{
    // Time on a CPU only: sleeping or waiting adds nothing.
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

TCpuTopology ReadCpuTopology(int cpu, const std::string& sysfsRoot)
{
    const std::filesystem::path topology
        = std::filesystem::path(sysfsRoot) / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology";
    return {cpu, ReadId(topology / "core_id"), ReadId(topology / "physical_package_id")};
}

bool SameCore(const TCpuTopology& a, const TCpuTopology& b)
{
    const auto known = [](const TCpuTopology& place) { return place.Core >= 0 && place.Package >= 0; };
    // Core ids may repeat from one package to the next, so both ids must match. Unknown ids never
    // match, or two CPUs with -1 would pass for one core; a CPU still equals itself.
    return a.Cpu == b.Cpu || (known(a) && known(b) && a.Core == b.Core && a.Package == b.Package);
}

} // namespace vornex
