#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "burn/BurnRun.h"
#include "common/NumberFormat.h"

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

const TWorkloadInfo& WorkloadInfo(TWorkload workload);
std::optional<TWorkload> WorkloadNamed(std::string_view name);

// The window's title line: the fixed one for the default n, the pattern filled with n otherwise.
std::string ChartTitle(TWorkload workload, int32_t n, const TFormatSettings& settings);
