#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "burn/Workload.h"
#include "common/NumberFormat.h"

namespace vornex {

// Puts a workload in the table, from the file that describes it: a static there, made before main
// runs. Nothing refers to those files, so they are linked whole (src/burn/CMakeLists.txt). The
// window and --help list the workloads in ascending place, the default at 0; places go in tens, so
// that a new workload finds room between two.
class TWorkloadRegistration {
public:
    TWorkloadRegistration(const TWorkload& workload, int place) noexcept;
    TWorkloadRegistration(const TWorkloadRegistration&) = delete;
    TWorkloadRegistration& operator=(const TWorkloadRegistration&) = delete;

    const TWorkload& Workload() const { return FWorkload; }
    int Place() const { return FPlace; }
    const TWorkloadRegistration* Next() const { return FNext; }

private:
    const TWorkload& FWorkload;
    int FPlace;
    const TWorkloadRegistration* FNext;
};

// Iterations of a burn unless the user chooses otherwise.
constexpr int32_t DefaultIterations = 25;

// Every workload registered, in ascending place: the default first.
std::span<const TWorkload* const> Workloads();
const TWorkload& DefaultWorkload();
// nullptr for a name no workload has.
const TWorkload* WorkloadNamed(std::string_view name);
// The workload of a name the caller knows is registered; raises std::logic_error for another.
const TWorkload& RegisteredWorkload(std::string_view name);
// "whetstone, fibonacci, pi or fma".
std::string WorkloadNameList();

// Whether the workload burns and checks an n: below its range an iteration does no work.
bool NInRange(const TWorkload& workload, int32_t n);
// "1 to 46"; "1 or more" when every n that fits is taken.
std::string NRangeText(const TWorkload& workload);

// What a burn runs: the workload, its size and how many times.
struct TBurnSettings {
    const TWorkload* Workload = &DefaultWorkload();
    int32_t N = 0;
    int32_t Iterations = DefaultIterations;
};

// The window's title line: the fixed one for the default n, the pattern filled with n otherwise.
std::string ChartTitle(const TWorkload& workload, int32_t n, const TFormatSettings& settings);

} // namespace vornex
