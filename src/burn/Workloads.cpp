#include "burn/Workloads.h"

#include <array>

namespace vornex {

namespace {

const std::array<TWorkloadInfo, 3> WorkloadTable{{
    {TWorkload::Whetstone,
     "whetstone",
     {"5000", "10000", "20000", "30000", "40000", "50000", "100000", "200000", "500000"},
     50000,
     "Whetstone x 50,000 runs (in seconds) versus Iterations",
     "Whetstone x %4.0n runs (in seconds) versus Iterations"},
    {TWorkload::Fibonacci,
     "fibonacci",
     {"20", "25", "30", "35", "40", "45", "50", "60", "70", "80", "90"},
     40,
     "Fibonacci( 40 ) (in seconds) versus Iterations",
     "Fibonacci( %3.0n ) (in seconds) versus Iterations"},
    {TWorkload::Pi,
     "pi",
     {"1000", "2000", "5000", "10000", "20000", "50000"},
     5000,
     "Calculate Pi to the 5,000 digits (in seconds) versus Iterations",
     "Calculate Pi to the %4.0n digits (in seconds) versus Iterations"},
}};

} // namespace

std::span<const TWorkloadInfo> Workloads()
{
    return WorkloadTable;
}

const TWorkloadInfo& WorkloadInfo(TWorkload workload)
{
    return WorkloadTable[static_cast<size_t>(workload)];
}

std::optional<TWorkload> WorkloadNamed(std::string_view name)
{
    for (const TWorkloadInfo& info : WorkloadTable)
        if (name == info.Name)
            return info.Workload;
    return std::nullopt;
}

std::string WorkloadNameList()
{
    std::string list;
    for (size_t i = 0; i < WorkloadTable.size(); ++i) {
        if (i > 0)
            list += i + 1 == WorkloadTable.size() ? " or " : ", ";
        list += WorkloadTable[i].Name;
    }
    return list;
}

std::string ChartTitle(TWorkload workload, int32_t n, const TFormatSettings& settings)
{
    const TWorkloadInfo& info = WorkloadInfo(workload);
    if (n == info.DefaultN)
        return info.FixedTitle;
    return FormatN(info.TitlePattern, n, settings);
}

} // namespace vornex
