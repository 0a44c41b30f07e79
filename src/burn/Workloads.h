#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/NumberFormat.h"

namespace vornex {

enum class TWorkload : uint8_t { Whetstone, Fibonacci, Pi };

// Iterations of a burn unless the user chooses otherwise.
constexpr int32_t DefaultIterations = 25;

// What a burn runs: the workload, its size and how many times.
struct TBurnSettings {
    TWorkload Workload = TWorkload::Whetstone;
    int32_t N = 0;
    int32_t Iterations = DefaultIterations;
};

// What the window offers for each workload: its name on the command line, the n values of
// its list, its default n and the chart title it shows for that n.
struct TWorkloadInfo {
    TWorkload Workload;
    const char* Name;
    std::vector<const char*> NChoices;
    int32_t DefaultN;
    const char* FixedTitle;
    const char* TitlePattern;
};

// Every workload, the default first.
std::span<const TWorkloadInfo> Workloads();
const TWorkloadInfo& WorkloadInfo(TWorkload workload);
std::optional<TWorkload> WorkloadNamed(std::string_view name);
// "whetstone, fibonacci or pi".
std::string WorkloadNameList();

// The window's title line: the fixed one for the default n, the pattern filled with n otherwise.
std::string ChartTitle(TWorkload workload, int32_t n, const TFormatSettings& settings);

} // namespace vornex
