/*
 * Holds the per-CPU figures of a run and serves them to Qt views. Setters such as AddTime and
 * FinishSensors change a row and widen a pending range through Touch; the views hear of the new
 * figures only when Publish announces that range. Reads go through data, to Value for the raw
 * figure or to Text for its formatted form. A row number is a position in the list given to Reset,
 * not a CPU number, and the setters that take one do not check it.
 */
#include "frontend/CpuTableModel.h"

#include <QColor>
#include <algorithm>

#include "chart/TCpuPlot.h"

namespace vornex {

namespace {

constexpr int TimeDecimals = 6;
constexpr int StabilityDecimals = 1;
constexpr int ClockDecimals = 0;
constexpr int ThroughputDecimals = 2;
constexpr int TemperatureDecimals = 1;

// In the order of TColumn; an entry left out at the end would be a null pointer. For the
// throughput column headerData shows FRateUnit instead.
const char* const Headers[TCpuTableModel::ColumnCount]
    = {"CPU", "iter.", "min s", "max s", "med. s", "stab %", "work/s", "errors", "MHz", "max °C", "thrott."};

// The verdict's own colour for UNSTABLE, which a slow CPU makes a strict run.
QColor WarningColour()
{
    return {0xF0, 0xA0, 0x00};
}

QVariant Known(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

TCpuTableModel::TCpuTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void TCpuTableModel::Reset(const std::vector<int>& cpus)
{
    beginResetModel();
    FRows.assign(cpus.size(), TRow());
    for (size_t i = 0; i < cpus.size(); ++i)
        FRows[i].Cpu = cpus[i];
    // A range pending from the old rows could point past the new ones. FLastChanged needs no
    // reset, since Touch ignores it while FFirstChanged is empty.
    FFirstChanged.reset();
    endResetModel();
}

void TCpuTableModel::AddTime(size_t row, double seconds)
{
    ++FRows[row].Iterations;
    FRows[row].Times.Add(seconds);
    Touch(row);
}

void TCpuTableModel::SetErrors(size_t row, int64_t count)
{
    FRows[row].Errors = count;
    Touch(row);
}

void TCpuTableModel::Finish(const std::vector<TTimeStatistics>& statistics,
                            const std::vector<std::optional<double>>& throughput, const char* rateUnit)
{
    // Rows beyond the statistics keep what they had; a row beyond the throughput list gets an
    // empty figure.
    for (size_t i = 0; i < FRows.size() && i < statistics.size(); ++i) {
        FRows[i].Final = statistics[i];
        FRows[i].Throughput = i < throughput.size() ? throughput[i] : std::nullopt;
        Touch(i);
    }
    FRateUnit = QString::fromUtf8(rateUnit);
    // The new title is announced at once, while the rows wait for Publish.
    emit headerDataChanged(Qt::Horizontal, ColThroughput, ColThroughput);
}

void TCpuTableModel::FinishSensors(const std::vector<TCpuSensorSummary>& sensors)
{
    for (size_t i = 0; i < FRows.size() && i < sensors.size(); ++i) {
        FRows[i].Sensors = sensors[i];
        Touch(i);
    }
}

void TCpuTableModel::MarkSlow(size_t row, const QString& why)
{
    FRows[row].Slow = why;
    Touch(row);
}

bool TCpuTableModel::HasSensorFigures() const
{
    // Tests whether there is a value, not how large it is, so a throttled count of 0 is a figure
    // too.
    return std::any_of(FRows.begin(), FRows.end(), [](const TRow& row) {
        return row.Sensors.ClockMHz.Median || row.Sensors.TemperatureC.Max || row.Sensors.Throttled;
    });
}

// Keeps one range, not a list: rows 5 and then 2 give 2 to 5, so 3 and 4 are announced as well.
// FLastChanged is updated first because it must see whether a range was pending before this row.
void TCpuTableModel::Touch(size_t row)
{
    FLastChanged = FFirstChanged ? std::max(FLastChanged, row) : row;
    FFirstChanged = std::min(FFirstChanged.value_or(row), row);
}

void TCpuTableModel::Publish()
{
    if (!FFirstChanged)
        return;
    emit dataChanged(index(static_cast<int>(*FFirstChanged), 0),
                     index(static_cast<int>(FLastChanged), ColumnCount - 1));
    FFirstChanged.reset();
    FLastChanged = 0;
}

int TCpuTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TCpuTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TCpuTableModel::Value(const TRow& row, int column) const
{
    // TExtremes reports 0 before its first value, so these cells stay empty until a time has
    // arrived. Figures are returned as numbers so that sorting on Qt::UserRole puts 9 before 10.
    const bool timed = row.Iterations > 0;
    switch (column) {
    case ColCpu: return row.Cpu;
    case ColIterations: return static_cast<qlonglong>(row.Iterations);
    case ColMin: return timed ? QVariant(row.Times.Smallest()) : QVariant();
    case ColMax: return timed ? QVariant(row.Times.Largest()) : QVariant();
    case ColMedian: return row.Final && row.Final->Count > 0 ? QVariant(row.Final->Median) : QVariant();
    // A spread needs at least two times, while the median is shown from one.
    case ColStability: return row.Final && row.Final->Count > 1 ? QVariant(row.Final->StabilityPct) : QVariant();
    case ColThroughput: return Known(row.Throughput);
    case ColErrors: return static_cast<qlonglong>(row.Errors);
    case ColClock: return Known(row.Sensors.ClockMHz.Median);
    case ColTemperature: return Known(row.Sensors.TemperatureC.Max);
    case ColThrottled:
        return row.Sensors.Throttled ? QVariant(static_cast<qlonglong>(*row.Sensors.Throttled)) : QVariant();
    default: return {};
    }
}

QString TCpuTableModel::Text(const TRow& row, int column) const
{
    const QVariant value = Value(row, column);
    if (!value.isValid())
        return {};
    switch (column) {
    case ColMin:
    case ColMax:
    case ColMedian: return QString::fromStdString(FormatFloatNumber(value.toDouble(), 10, TimeDecimals, FSettings));
    case ColStability:
        return QString::fromStdString(FormatFloatNumber(value.toDouble(), 10, StabilityDecimals, FSettings));
    case ColThroughput:
        return QString::fromStdString(FormatFloatNumber(value.toDouble(), 10, ThroughputDecimals, FSettings));
    case ColClock: return QString::fromStdString(FormatFloatNumber(value.toDouble(), 10, ClockDecimals, FSettings));
    case ColTemperature:
        return QString::fromStdString(FormatFloatNumber(value.toDouble(), 10, TemperatureDecimals, FSettings));
    case ColIterations:
    case ColThrottled:
    // Counts get 18 significant digits, whereas the measured figures above turn to scientific
    // notation past 10 integer digits.
    case ColErrors: return QString::fromStdString(FormatFloatNumber(value.toDouble(), 18, 0, FSettings));
    default: return value.toString();
    }
}

QVariant TCpuTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(FRows.size()))
        return {};
    const TRow& row = FRows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return Text(row, index.column());
    case Qt::UserRole: return Value(row, index.column());
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole: return Background(row, index.column());
    case Qt::ForegroundRole: return Foreground(row, index.column());
    case Qt::ToolTipRole: return row.Slow.isEmpty() ? QVariant() : QVariant(row.Slow);
    default: return {};
    }
}

// Errors are tested first: they colour the whole row and hide the warning, which covers the median
// cell alone. Foreground makes the same tests in the same order; the two must change together, or
// text and background may no longer contrast.
QVariant TCpuTableModel::Background(const TRow& row, int column) const
{
    if (row.Errors > 0)
        return ErrorColour();
    if (column == ColMedian && !row.Slow.isEmpty())
        return WarningColour();
    return {};
}

QVariant TCpuTableModel::Foreground(const TRow& row, int column) const
{
    if (row.Errors > 0)
        return QColor(Qt::white);
    if (column == ColMedian && !row.Slow.isEmpty())
        return QColor(Qt::black);
    return {};
}

QVariant TCpuTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == ColThroughput ? FRateUnit : QString::fromUtf8(Headers[section]);
}

} // namespace vornex
