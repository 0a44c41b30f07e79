#pragma once

#include <string>
#include <vector>

namespace vornex {

// The logical CPUs the calling thread may run on (its affinity mask, which new threads
// inherit and `taskset` narrows), in ascending order.
std::vector<int> AllowedCpus();

// Logical CPUs this machine is configured with, online or not; they are numbered from 0.
int ConfiguredCpuCount();

// Binds the calling thread to one logical CPU; raises Exception with the system's reason.
void PinCurrentThread(int cpu);

// CPU time the calling thread has used, in seconds: no allocation, safe in a timed loop.
double ThreadCpuSeconds() noexcept;

struct TCpuTopology {
    int Cpu;
    int Core; // -1 where the system does not say
    int Package; // -1 where the system does not say
};

// From <sysfsRoot>/devices/system/cpu/cpu<N>/topology/core_id and physical_package_id.
TCpuTopology ReadCpuTopology(int cpu, const std::string& sysfsRoot = "/sys");

// Threads of one physical core. A CPU whose core or package the system does not tell shares its
// core with no other.
bool SameCore(const TCpuTopology& a, const TCpuTopology& b);

} // namespace vornex
