/*
 * Draws the times of several CPUs, as a line each or, above MaxLines, as a median line inside a
 * band. Show stores the new view of a CPU's times and, when banded, notes the rows it gained;
 * Refresh later turns those rows into median, fastest and slowest and hands them to the
 * plottables. Show and MarkFailed end in the changed callback and draw nothing themselves. The
 * destructor takes the plottables out of the plot, so the plot must outlive this object.
 */
#include "chart/TCpuPlot.h"

#include <algorithm>
#include <array>
#include <qcustomplot.h>

namespace vornex {

namespace {

// Drawn above every sound CPU, so that a failed one is never hidden behind them.
constexpr char ErrorLayer[] = "errors";
constexpr int ErrorLineWidth = 3;
constexpr int MedianLineWidth = 2;
// Far more rows than this are not reserved ahead; they still grow as they come.
constexpr int64_t MaxReservedRows = int64_t{1} << 22;

// Told apart on white and from one another, and none of them red.
constexpr std::array<QRgb, TCpuPlot::MaxLines> Palette = {
    0x1F77B4, 0x2CA02C, 0x9467BD, 0x17BECF, 0xBCBD22, 0x7F7F7F, 0x000080, 0x006400,
    0xE377C2, 0x008B8B, 0xDAA520, 0x6A5ACD, 0x000000, 0x32CD32, 0x9400D3, 0x8C564B,
};
const QColor MedianColour(0x1F, 0x3A, 0x93);
const QColor BandColour(0x1F, 0x77, 0xB4, 70);

QString CpuName(int cpu)
{
    return QStringLiteral("CPU %1").arg(cpu);
}

// Widens extent to take in extremes. A series without times is skipped, because its extremes read
// as 0 and would drag the extent down to zero.
void Include(std::optional<TDataExtent>& extent, const TExtremes& extremes, int64_t count)
{
    if (count == 0)
        return;
    if (!extent) {
        extent = TDataExtent{extremes.Smallest(), extremes.Largest()};
        return;
    }
    extent->Low = std::min(extent->Low, extremes.Smallest());
    extent->High = std::max(extent->High, extremes.Largest());
}

} // namespace

QColor ErrorColour()
{
    return QColor(0xFF, 0x00, 0x00);
}

// The limit is a fixed size taken from the entry's text and font at this moment, so call this
// again after adding or removing an entry or changing a name or font.
void FitLegendEntries(QCPLegend& legend)
{
    for (int i = 0; i < legend.itemCount(); ++i) {
        QCPAbstractLegendItem* item = legend.item(i);
        item->setSizeConstraintRect(QCPLayoutElement::scrOuterRect);
        item->setMaximumSize(item->minimumOuterSizeHint());
    }
}

TCpuPlot::TCpuPlot(QCustomPlot& plot, const std::vector<int>& cpus, int64_t iterations, std::function<void()> changed)
    : FPlot(plot), FChanged(std::move(changed)), FBanded(cpus.size() > MaxLines)
{
    // The layer stays in the plot when this object goes, so a later one on the same plot finds it
    // here.
    if (!FPlot.layer(ErrorLayer))
        FPlot.addLayer(ErrorLayer, FPlot.layer(QStringLiteral("main")), QCustomPlot::limAbove);
    for (size_t i = 0; i < cpus.size(); ++i) {
        FCpus.push_back({cpus[i], {}});
        if (!FBanded)
            FCpus.back().Line = AddLine(CpuName(cpus[i]), QPen(QColor(Palette[i])));
    }
    if (!FBanded) {
        FitLegendEntries(*FPlot.legend);
        return;
    }
    FBand = new TTimesBand(FPlot.xAxis, FPlot.yAxis);
    FBand->setName(QStringLiteral("fastest to slowest"));
    FBand->setPen(Qt::NoPen);
    FBand->setBrush(BandColour);
    FBand->addToLegend();
    FMedianLine = AddLine(QStringLiteral("median of %1 CPUs").arg(cpus.size()), QPen(MedianColour, MedianLineWidth));
    // A negative or unknown count reserves nothing, and 10,000,000 iterations reserve 4,194,304
    // rows.
    const auto rows = static_cast<size_t>(std::clamp<int64_t>(iterations, 0, MaxReservedRows));
    for (std::vector<double>* row : {&FMedian, &FFastest, &FSlowest})
        row->reserve(rows);
    FRowTimes.reserve(cpus.size());
    FDirtyRows.reserve(cpus.size());
    FitLegendEntries(*FPlot.legend);
}

TCpuPlot::~TCpuPlot()
{
    // In a band just the failed CPUs have a line; the others hold null.
    for (const TCpu& cpu : FCpus)
        if (cpu.Line)
            FPlot.removePlottable(cpu.Line);
    for (QCPAbstractPlottable* plottable :
         {static_cast<QCPAbstractPlottable*>(FMedianLine), static_cast<QCPAbstractPlottable*>(FBand)})
        if (plottable)
            FPlot.removePlottable(plottable);
}

TTimesLine* TCpuPlot::AddLine(const QString& name, const QPen& pen)
{
    auto* line = new TTimesLine(FPlot.xAxis, FPlot.yAxis);
    line->setName(name);
    line->setPen(pen);
    line->addToLegend();
    return line;
}

// Earlier times are unchanged by contract, so just the rows from the old count on need work: going
// from 100 to 103 times marks [100, 103) dirty. The view is replaced even when the count is the
// same, since the times may have moved.
void TCpuPlot::Show(size_t index, TStridedTimes times)
{
    TCpu& cpu = FCpus[index];
    const int64_t before = cpu.Times.Count;
    cpu.Times = times;
    if (cpu.Line)
        cpu.Line->SetTimes(times, before);
    if (FBanded && times.Count > before)
        FDirtyRows.emplace_back(before, times.Count);
    FChanged();
}

// The first call for a CPU does the work; further ones return without calling the changed
// callback.
void TCpuPlot::MarkFailed(size_t index)
{
    TCpu& cpu = FCpus[index];
    if (cpu.Failed)
        return;
    cpu.Failed = true;
    const QString name = CpuName(cpu.Number) + QStringLiteral(": wrong result");
    const QPen pen(ErrorColour(), ErrorLineWidth);
    if (cpu.Line) {
        cpu.Line->setName(name);
        cpu.Line->setPen(pen);
    } else {
        cpu.Line = AddLine(name, pen);
        // This line has shown nothing yet, so it takes all the CPU's times from index 0.
        cpu.Line->SetTimes(cpu.Times, 0);
    }
    cpu.Line->setLayer(ErrorLayer);
    if (QCPPlottableLegendItem* item = FPlot.legend->itemWithPlottable(cpu.Line)) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        item->setTextColor(ErrorColour());
    }
    // Fitted last, because the longer name and the bold font both widen the entry.
    FitLegendEntries(*FPlot.legend);
    FChanged();
}

// Rows are recomputed once per call however many CPUs reached them.
void TCpuPlot::Refresh()
{
    if (FDirtyRows.empty())
        return;
    // Sorting by start lets one pass merge ranges that overlap or touch: [5, 7), [5, 8) and [8, 9)
    // become [5, 9), so each row is computed once. It also makes the rows ascend, which UpdateRows
    // needs to append them without a gap.
    std::sort(FDirtyRows.begin(), FDirtyRows.end());
    const int64_t changedFrom = FDirtyRows.front().first;
    auto [from, to] = FDirtyRows.front();
    for (const auto& [first, last] : FDirtyRows) {
        if (first > to) {
            UpdateRows(from, to);
            from = first;
        }
        to = std::max(to, last);
    }
    UpdateRows(from, to);
    FDirtyRows.clear();
    // The row vectors may have moved while growing, so the plottables get new views of them, with
    // the lowest changed row.
    FBand->SetTimes(TStridedTimes::Of(FFastest), TStridedTimes::Of(FSlowest), changedFrom);
    FMedianLine->SetTimes(TStridedTimes::Of(FMedian), changedFrom);
}

// Computes the rows in [from, to) from the CPUs that have reached them; slower CPUs join when Show
// marks the row dirty again. At least one CPU must have each row, or there would be no fastest or
// slowest to read.
void TCpuPlot::UpdateRows(int64_t from, int64_t to)
{
    for (int64_t row = from; row < to; ++row) {
        FRowTimes.clear();
        for (const TCpu& cpu : FCpus)
            if (cpu.Times.Count > row)
                FRowTimes.push_back(cpu.Times[row]);
        const auto [fastest, slowest] = std::minmax_element(FRowTimes.begin(), FRowTimes.end());
        // Copied out before RowMedian runs, as that reorders FRowTimes and the iterators would
        // then point at other times.
        const double fastestTime = *fastest;
        const double slowestTime = *slowest;
        const std::pair<std::vector<double>*, double> values[]
            = {{&FFastest, fastestTime}, {&FSlowest, slowestTime}, {&FMedian, RowMedian()}};
        const auto at = static_cast<size_t>(row);
        for (const auto& [rows, value] : values) {
            // A row is either the next one or one already present, which is overwritten when
            // another CPU reaches it.
            if (at == rows->size())
                rows->push_back(value);
            else
                (*rows)[at] = value;
        }
    }
}

// The 50th percentile as the statistics take it: between the two middle times of an even count.
double TCpuPlot::RowMedian()
{
    // For 40, 10, 30, 20 the middle index is 1: nth_element puts 20 there and nothing smaller
    // after it, so the least of the rest is 30 and the median is 25. FRowTimes must not be empty,
    // and its order is lost.
    const size_t middle = (FRowTimes.size() - 1) / 2;
    std::nth_element(FRowTimes.begin(), FRowTimes.begin() + static_cast<ptrdiff_t>(middle), FRowTimes.end());
    const double lower = FRowTimes[middle];
    if (FRowTimes.size() % 2 == 1)
        return lower;
    return (lower + *std::min_element(FRowTimes.begin() + static_cast<ptrdiff_t>(middle) + 1, FRowTimes.end())) / 2;
}

std::optional<QColor> TCpuPlot::LineColour(size_t index) const
{
    if (!FCpus[index].Line)
        return std::nullopt;
    return FCpus[index].Line->pen().color();
}

std::optional<QString> TCpuPlot::LegendText(size_t index) const
{
    if (!FCpus[index].Line)
        return std::nullopt;
    return FCpus[index].Line->name();
}

// Joins the band, as of the last Refresh, with the lines, which Show keeps current.
std::optional<TDataExtent> TCpuPlot::TimeExtent() const
{
    std::optional<TDataExtent> extent;
    if (FBand)
        Include(extent, FBand->Extremes(), static_cast<int64_t>(FFastest.size()));
    for (const TCpu& cpu : FCpus)
        if (cpu.Line)
            Include(extent, cpu.Line->Extremes(), cpu.Line->Times().Count);
    return extent;
}

std::optional<TDataExtent> TCpuPlot::IterationExtent() const
{
    int64_t most = 0;
    for (const TCpu& cpu : FCpus)
        most = std::max(most, cpu.Times.Count);
    if (most == 0)
        return std::nullopt;
    // Iterations count from 0, so 10 times span 0 to 9 and a single time gives an extent of no
    // width.
    return TDataExtent{0.0, static_cast<double>(most - 1)};
}

} // namespace vornex
