#pragma once

#include <vector>

#include "burn/AxisTracker.h"
#include "burn/RecordStore.h"

namespace vornex {

class TChart;
class TCpuPlot;
class TCpuTableModel;

// What the window shows of a multi-CPU run as the workers' records arrive: every new time
// reaches its CPU's line (read in place, never copied), the per-CPU table and the time axis.
// The work per call grows with the new records alone.
class TLiveRun {
public:
    TLiveRun(TChart& chart, TCpuTableModel& table, const std::vector<int>& cpus, int64_t iterations);

    // Everything CPU `index` has published so far; the records taken before are skipped.
    void Take(size_t index, const TRecords& records);
    void Failed(size_t index, int64_t errorCount);

    int64_t Taken(size_t index) const { return FTaken[index]; }
    size_t CpuCount() const { return FTaken.size(); }

private:
    TChart& FChart;
    TCpuPlot& FPlot;
    TCpuTableModel& FTable;
    std::vector<int64_t> FTaken;
    TAxisTracker FAxis;
};

} // namespace vornex
