/*
 * Passes each CPU's newly arrived iteration times to the table, the time axis and the CPU's line,
 * with FTaken remembering how many were passed; publishing the table's changes is left to the
 * caller.
 */
#include "frontend/LiveRun.h"

#include "chart/TChart.h"
#include "chart/TimeAxis.h"
#include "frontend/CpuTableModel.h"

namespace vornex {

TLiveRun::TLiveRun(TChart& chart, TCpuTableModel& table, const std::vector<int>& cpus, int64_t iterations)
    : FChart(chart), FPlot(chart.ShowCpus(cpus, iterations)), FTable(table), FTaken(cpus.size(), 0)
{
    FTable.Reset(cpus);
    StartTimeAxis(FChart.LeftAxis());
}

void TLiveRun::Take(size_t index, const TRecords& records)
{
    const auto count = static_cast<int64_t>(records.size());
    if (count == FTaken[index])
        return;
    // With 3 taken and 5 published, only records 3 and 4 are added, because each AddTime call
    // counts one more iteration.
    for (int64_t k = FTaken[index]; k < count; ++k) {
        const double time = records[static_cast<size_t>(k)].WallSeconds;
        FTable.AddTime(index, time);
        const TAxisTracker::TMove move = FAxis.Track(time);
        MoveTimeAxis(FChart.LeftAxis(), move, FAxis.MovedTo(move));
    }
    FTaken[index] = count;
    FPlot.Show(index, TStridedTimes::WallTimesOf(records));
}

void TLiveRun::Failed(size_t index, int64_t errorCount)
{
    FTable.SetErrors(index, errorCount);
    FPlot.MarkFailed(index);
}

} // namespace vornex
