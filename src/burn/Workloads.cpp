#include "burn/Workloads.h"

#include <array>
#include <limits>

#include "burn/workloads/AllWorkload.h"
#include "burn/workloads/BufferWorkload.h"
#include "burn/workloads/CryptoWorkload.h"
#include "burn/workloads/FibonacciWorkload.h"
#include "burn/workloads/FmaWorkload.h"
#include "burn/workloads/IntWorkload.h"
#include "burn/workloads/LibmWorkload.h"
#include "burn/workloads/PiWorkload.h"
#include "burn/workloads/WhetstoneWorkload.h"
#include "burn/workloads/ZlibWorkload.h"

namespace vornex {

namespace {

constinit const std::array<const TWorkload*, 11> WorkloadTable{
    &WhetstoneWorkload, &FibonacciWorkload, &PiWorkload,    &IntWorkload,    &FmaWorkload, &LibmWorkload,
    &CryptoWorkload,    &ZlibWorkload,      &CacheWorkload, &MemoryWorkload, &AllWorkload};

} // namespace

std::span<const TWorkload* const> Workloads()
{
    return WorkloadTable;
}

const TWorkload& DefaultWorkload()
{
    return *WorkloadTable.front();
}

const TWorkload* WorkloadNamed(std::string_view name)
{
    for (const TWorkload* workload : WorkloadTable)
        if (name == workload->Name)
            return workload;
    return nullptr;
}

std::string WorkloadNameList()
{
    std::string list;
    for (size_t i = 0; i < WorkloadTable.size(); ++i) {
        if (i > 0)
            list += i + 1 == WorkloadTable.size() ? " or " : ", ";
        list += WorkloadTable[i]->Name;
    }
    return list;
}

bool NInRange(const TWorkload& workload, int32_t n)
{
    return n >= workload.MinN && n <= workload.MaxN;
}

std::string NRangeText(const TWorkload& workload)
{
    if (workload.MaxN == std::numeric_limits<int32_t>::max())
        return std::to_string(workload.MinN) + " or more";
    return std::to_string(workload.MinN) + " to " + std::to_string(workload.MaxN);
}

std::string ChartTitle(const TWorkload& workload, int32_t n, const TFormatSettings& settings)
{
    if (n == workload.DefaultN)
        return workload.FixedTitle;
    return FormatN(workload.TitlePattern, n, settings);
}

} // namespace vornex
