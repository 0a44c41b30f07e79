#pragma once

#include <QAbstractTableModel>
#include <optional>
#include <vector>

#include "burn/SensorStats.h"
#include "burn/Statistics.h"
#include "common/Extremes.h"
#include "common/NumberFormat.h"

namespace vornex {

// One row per CPU of a multi-CPU run: what it has done so far and, once the run is over, its
// median and stability, and where the sensors tell, its median clock, highest temperature and
// throttled iterations; a CPU that computed a wrong result stands out in the error colour, and
// the median of one slower than its peers in the warning colour, with why in its row's tooltip.
// Rows change as times arrive and are announced together, once per Publish.
class TCpuTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn {
        ColCpu,
        ColIterations,
        ColMin,
        ColMax,
        ColMedian,
        ColStability,
        ColThroughput,
        ColErrors,
        ColClock,
        ColTemperature,
        ColThrottled,
        ColumnCount
    };

    explicit TCpuTableModel(QObject* parent = nullptr);

    void SetFormatSettings(const TFormatSettings& settings) { FSettings = settings; }
    void Reset(const std::vector<int>& cpus);
    void AddTime(size_t row, double seconds);
    void SetErrors(size_t row, int64_t count);
    // With each CPU's work per second, told in `rateUnit` ("GFLOP/s"), the throughput column's title.
    void Finish(const std::vector<TTimeStatistics>& statistics, const std::vector<std::optional<double>>& throughput,
                const char* rateUnit);
    void FinishSensors(const std::vector<TCpuSensorSummary>& sensors);
    void MarkSlow(size_t row, const QString& why);
    // Whether any CPU has a sensor figure to show.
    bool HasSensorFigures() const;
    // Tells the views of every row changed since the last call.
    void Publish();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct TRow {
        int Cpu = 0;
        int64_t Iterations = 0;
        TExtremes Times;
        int64_t Errors = 0;
        std::optional<TTimeStatistics> Final;
        std::optional<double> Throughput;
        TCpuSensorSummary Sensors;
        QString Slow;
    };

    // The figure a column sorts by; empty where there is none yet.
    QVariant Value(const TRow& row, int column) const;
    QString Text(const TRow& row, int column) const;
    QVariant Background(const TRow& row, int column) const;
    QVariant Foreground(const TRow& row, int column) const;
    void Touch(size_t row);

    std::vector<TRow> FRows;
    TFormatSettings FSettings = DefaultFormatSettings();
    QString FRateUnit = QStringLiteral("work/s");
    std::optional<size_t> FFirstChanged;
    size_t FLastChanged = 0;
};

} // namespace vornex
