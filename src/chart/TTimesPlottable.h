#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <qcustomplot.h>
#include <vector>

#include "burn/RecordStore.h"
#include "common/Chunks.h"
#include "common/Extremes.h"

namespace vornex {

// Times read where they are kept: `Count` doubles, `Stride` bytes apart within chunks that begin
// at `Chunks` (common/Chunks.h), so that a chart draws a worker's records, or a vector of times,
// without a copy of its own.
struct TStridedTimes {
    std::array<const std::byte*, MaxChunks> Chunks{};
    unsigned FirstShift = OneChunk;
    size_t Stride = sizeof(double);
    int64_t Count = 0;

    double operator[](int64_t index) const
    {
        const TChunkSlot slot = ChunkSlotOf(static_cast<uint64_t>(index), FirstShift);
        return *reinterpret_cast<const double*>(Chunks[slot.Chunk] + slot.Offset * Stride);
    }
    static TStridedTimes Of(const std::vector<double>& times)
    {
        TStridedTimes strided;
        strided.Chunks[0] = reinterpret_cast<const std::byte*>(times.data());
        strided.Count = static_cast<int64_t>(times.size());
        return strided;
    }
    // The wall times of a worker's records.
    static TStridedTimes WallTimesOf(const TRecords& records);
};

// What each pixel column of the plot shows of a long line: its lowest and highest time. Kept up
// to date as times arrive, so that drawing costs the columns, not the history.
class TColumnSampler {
public:
    struct TColumn {
        int64_t FirstIndex = -1;
        double Low = 0.0;
        double High = 0.0;
    };

    // The columns of times over `keys` spread on `width` pixels; the times from `changedFrom`
    // on are read again.
    const std::vector<TColumn>& Sample(const TStridedTimes& times, const QCPRange& keys, int width,
                                       int64_t changedFrom);

private:
    // -1 for a time outside the keys.
    int ColumnOf(int64_t index) const;
    void Restart(int64_t changedFrom);

    QCPRange FKeys;
    int FWidth = 0;
    std::vector<TColumn> FColumns;
    int64_t FSampled = 0;
};

inline constexpr int64_t NothingChanged = std::numeric_limits<int64_t>::max();

// QCustomPlot clips a plottable to its axes' rectangle raised by a pixel, which would hide a time
// on the bottom row, where the smallest time of a range fitted to the data lies, and with it a
// whole line that one slow iteration pressed down there: the clip of times reaches that row.
QRect TimesClipRect(const QCPAbstractPlottable& plottable);

// The chart's one series, clipped as the times are.
class TSeriesGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

protected:
    QRect clipRect() const override { return TimesClipRect(*this); }
};

// A line through times read in place, the time of iteration k at x = k. Up to two points per
// pixel column it draws every one; beyond, each column's extremes.
class TTimesLine : public QCPAbstractPlottable {
    Q_OBJECT

public:
    TTimesLine(QCPAxis* keyAxis, QCPAxis* valueAxis);

    // The times shown from now on; those before `changedFrom` are the ones shown before.
    void SetTimes(TStridedTimes times, int64_t changedFrom);
    const TStridedTimes& Times() const { return FTimes; }
    // Every time shown, and those that a later change replaced.
    const TExtremes& Extremes() const { return FExtremes; }

    double selectTest(const QPointF&, bool, QVariant*) const override { return -1.0; }
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain, const QCPRange& inKeyRange) const override;

protected:
    QRect clipRect() const override { return TimesClipRect(*this); }
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    TStridedTimes FTimes;
    TExtremes FExtremes;
    int64_t FChangedFrom = NothingChanged;
    TColumnSampler FSampler;
};

// The area between two lines of times read in place, such as the fastest and the slowest CPU
// of every iteration.
class TTimesBand : public QCPAbstractPlottable {
    Q_OBJECT

public:
    TTimesBand(QCPAxis* keyAxis, QCPAxis* valueAxis);

    void SetTimes(TStridedTimes low, TStridedTimes high, int64_t changedFrom);
    const TExtremes& Extremes() const { return FExtremes; }

    double selectTest(const QPointF&, bool, QVariant*) const override { return -1.0; }
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain, const QCPRange& inKeyRange) const override;

protected:
    QRect clipRect() const override { return TimesClipRect(*this); }
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    TStridedTimes FLow;
    TStridedTimes FHigh;
    TExtremes FExtremes;
    int64_t FChangedFrom = NothingChanged;
    TColumnSampler FLowSampler;
    TColumnSampler FHighSampler;
};

} // namespace vornex
