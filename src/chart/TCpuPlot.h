#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "chart/TChartAxis.h"
#include "chart/TTimesPlottable.h"

class QCPLegend;
class QCustomPlot;

namespace vornex {

// A wrong result's colour: no CPU's own colour comes near it.
QColor ErrorColour();

// Entries as wide as their text, so that the legend packs them from the left instead of
// spreading a few of them over the chart's width.
void FitLegendEntries(QCPLegend& legend);

// The times of several CPUs on a chart, read in place where they are kept: a line per CPU in a
// colour of its own, with a legend entry naming the CPU, up to MaxLines CPUs; above that the
// median of the CPUs per iteration inside a band from the fastest to the slowest. A CPU that
// computed a wrong result gets a line in the error colour either way. The work for new times
// grows with their number and the CPUs', never with the times shown before.
class TCpuPlot {
public:
    static constexpr size_t MaxLines = 16;

    // cpus: the CPUs' numbers, in the order of the indexes below; iterations: how many each is
    // to run, to reserve the band's rows for (0 when unknown).
    TCpuPlot(QCustomPlot& plot, const std::vector<int>& cpus, int64_t iterations, std::function<void()> changed);
    ~TCpuPlot();
    TCpuPlot(const TCpuPlot&) = delete;
    TCpuPlot& operator=(const TCpuPlot&) = delete;

    // The times of CPU `index` from now on; those it had before are unchanged, and may now lie
    // elsewhere.
    void Show(size_t index, TStridedTimes times);
    void MarkFailed(size_t index);
    // Brings the median and the band up to what Show was given; the chart calls it before
    // every drawing.
    void Refresh();

    size_t CpuCount() const { return FCpus.size(); }
    bool Banded() const { return FBanded; }
    int64_t Shown(size_t index) const { return FCpus[index].Times.Count; }
    bool Failed(size_t index) const { return FCpus[index].Failed; }
    // The line drawn for CPU `index`; nothing for a sound CPU of a band.
    std::optional<QColor> LineColour(size_t index) const;
    std::optional<QString> LegendText(size_t index) const;
    // The band's rows so far, one per iteration, as of the last Refresh.
    const std::vector<double>& Medians() const { return FMedian; }
    const std::vector<double>& Fastest() const { return FFastest; }
    const std::vector<double>& Slowest() const { return FSlowest; }

    // Nothing before the first time.
    std::optional<TDataExtent> TimeExtent() const;
    std::optional<TDataExtent> IterationExtent() const;

private:
    struct TCpu {
        int Number;
        TStridedTimes Times;
        TTimesLine* Line = nullptr;
        bool Failed = false;
    };

    TTimesLine* AddLine(const QString& name, const QPen& pen);
    void UpdateRows(int64_t from, int64_t to);
    double RowMedian();

    QCustomPlot& FPlot;
    std::function<void()> FChanged;
    std::vector<TCpu> FCpus;
    bool FBanded;
    TTimesBand* FBand = nullptr;
    TTimesLine* FMedianLine = nullptr;
    std::vector<double> FMedian;
    std::vector<double> FFastest;
    std::vector<double> FSlowest;
    // Rows that new times reached since the last Refresh, as [from, to) ranges.
    std::vector<std::pair<int64_t, int64_t>> FDirtyRows;
    std::vector<double> FRowTimes;
};

} // namespace vornex
