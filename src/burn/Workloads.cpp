/*
 * Links each workload's registration into a list as statics are constructed, then turns that list
 * into one sorted table on the first lookup. The lookups by name, the default and the list of
 * names all read that table, so a first call has to come after every registration. The remaining
 * functions work from a single descriptor, checking its range of n and wording its range and
 * title.
 */
#include "burn/Workloads.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornex {

namespace {

// Constant initialisation sets it before any registration, which each file's statics make.
constinit const TWorkloadRegistration* LastRegistered = nullptr;

// Ties, which no two registrations should make, go by name: the order never depends on the order
// in which the files' statics were made.
std::vector<const TWorkload*> InPlaceOrder()
{
    std::vector<const TWorkloadRegistration*> registrations;
    for (const TWorkloadRegistration* at = LastRegistered; at; at = at->Next())
        registrations.push_back(at);
    // Wrapping one name in a string_view makes the tie-break compare characters; two plain const
    // char* would compare addresses.
    std::ranges::sort(registrations, [](const TWorkloadRegistration* a, const TWorkloadRegistration* b) {
        return a->Place() != b->Place() ? a->Place() < b->Place()
                                        : std::string_view(a->Workload().Name) < b->Workload().Name;
    });
    std::vector<const TWorkload*> workloads;
    workloads.reserve(registrations.size());
    for (const TWorkloadRegistration* registration : registrations)
        workloads.push_back(&registration->Workload());
    return workloads;
}

} // namespace

TWorkloadRegistration::TWorkloadRegistration(const TWorkload& workload, int place) noexcept
    : FWorkload(workload), FPlace(place), FNext(LastRegistered)
{
    // FNext already holds the previous head, so the newest registration comes first in the list.
    LastRegistered = this;
}

std::span<const TWorkload* const> Workloads()
{
    // Built once, on the first call: a registration made later would never appear in it.
    static const std::vector<const TWorkload*> table = InPlaceOrder();
    return table;
}

const TWorkload& DefaultWorkload()
{
    // Needs at least one registration, since front() of an empty span is undefined.
    return *Workloads().front();
}

const TWorkload* WorkloadNamed(std::string_view name)
{
    for (const TWorkload* workload : Workloads())
        if (name == workload->Name)
            return workload;
    return nullptr;
}

const TWorkload& RegisteredWorkload(std::string_view name)
{
    if (const TWorkload* workload = WorkloadNamed(name))
        return *workload;
    throw std::logic_error("no workload named " + std::string(name) + " is registered");
}

std::string WorkloadNameList()
{
    const std::span<const TWorkload* const> workloads = Workloads();
    std::string list;
    for (size_t i = 0; i < workloads.size(); ++i) {
        // Three names give "a, b or c"; a single name gets no separator.
        if (i > 0)
            list += i + 1 == workloads.size() ? " or " : ", ";
        list += workloads[i]->Name;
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
