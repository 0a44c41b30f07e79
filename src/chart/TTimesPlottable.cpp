/*
 * Draws long runs of times as a line or a band, using a lowest and a highest time per pixel column
 * once there are too many to draw singly. SetTimes stores a view of the times, widens the running
 * extremes and remembers the first changed index. The next draw passes that index to the sampler,
 * which reads again just what it must, and Trace turns the result into pixels. The times are read
 * in place, so they must stay alive and in position until the next SetTimes.
 */
#include "chart/TTimesPlottable.h"

#include <algorithm>
#include <cmath>

namespace vornex {

namespace {

// Which of a column's times a trace goes through.
enum class TTrace { Whole, Upper, Lower };

// The pixels of a line of times: every point while there are at most two per column, else
// each column's lowest and highest.
QPolygonF Trace(const TStridedTimes& times, TColumnSampler& sampler, int64_t changedFrom, const QCPAxis& keyAxis,
                const QCPAxis& valueAxis, TTrace trace)
{
    const QCPRange keys = keyAxis.range();
    const int width = keyAxis.axisRect()->width();
    // Sampled even if the points are then drawn singly: the caller forgets changedFrom after this
    // draw, so the sampler has to learn of the change now.
    const std::vector<TColumnSampler::TColumn>& columns = sampler.Sample(times, keys, width, changedFrom);
    QPolygonF points;
    const auto add = [&](double key, double time) {
        points.append(QPointF(keyAxis.coordToPixel(key), valueAxis.coordToPixel(time)));
    };
    if (times.Count <= 2 * static_cast<int64_t>(width)) {
        // One point beyond each end of the axis carries the line to its edge.
        const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(keys.lower)) - 1);
        // The end is exclusive: an axis from 10 to 20 draws indexes 9 to 21, as far as they exist.
        const int64_t last = std::min<int64_t>(times.Count, static_cast<int64_t>(std::ceil(keys.upper)) + 2);
        for (int64_t k = first; k < last; ++k)
            add(static_cast<double>(k), times[k]);
        return points;
    }
    const double left = keyAxis.axisRect()->left();
    double previous = 0.0;
    for (size_t c = 0; c < columns.size(); ++c) {
        const TColumnSampler::TColumn& column = columns[c];
        // No time fell into this column; the line runs straight on to the next one that has some.
        if (column.FirstIndex < 0)
            continue;
        const double x = left + static_cast<double>(c);
        const auto at = [&](double time) {
            points.append(QPointF(x, valueAxis.coordToPixel(time)));
            previous = time;
        };
        switch (trace) {
        case TTrace::Whole:
            // From the end nearer the previous column, so that no stretch is drawn twice.
            if (points.isEmpty() || std::abs(previous - column.Low) <= std::abs(previous - column.High)) {
                at(column.Low);
                at(column.High);
            } else {
                // With the line at 5 and a column from 2 to 6, the high end is nearer, so it goes
                // to 6 and then down to 2.
                at(column.High);
                at(column.Low);
            }
            break;
        case TTrace::Upper: at(column.High); break;
        case TTrace::Lower: at(column.Low); break;
        }
    }
    return points;
}

// A wide pen strokes a long zig-zag line slowly; one-pixel lines laid side by side draw the
// same width at a small part of the cost.
void DrawWide(QCPPainter& painter, const QPen& pen, const QPolygonF& points)
{
    // Width 3 gives offsets -1 to 1 both ways, so nine thin lines; width 2 gives 0 and 1, so four.
    // A pen of width 0 is drawn as 1.
    const int width = std::max(1, pen.width());
    QPen thin(pen);
    thin.setWidth(1);
    painter.setPen(thin);
    const int first = -(width - 1) / 2;
    for (int dx = first; dx < first + width; ++dx)
        for (int dy = first; dy < first + width; ++dy)
            painter.drawPolyline(points.translated(dx, dy));
}

// Extremes just widen here; a time that was overwritten since still counts in them.
void AddTimes(TExtremes& extremes, const TStridedTimes& times, int64_t from)
{
    for (int64_t k = std::max<int64_t>(from, 0); k < times.Count; ++k)
        extremes.Add(times[k]);
}

// With no times foundRange is false and the range is to be ignored; one time gives 0 to 0.
QCPRange KeyRange(int64_t count, bool& foundRange)
{
    foundRange = count > 0;
    return QCPRange(0.0, static_cast<double>(std::max<int64_t>(count - 1, 0)));
}

QCPRange ValueRange(const TExtremes& extremes, int64_t count, bool& foundRange)
{
    foundRange = count > 0;
    return QCPRange(extremes.Smallest(), extremes.Largest());
}

} // namespace

// Each chunk pointer is set to the WallSeconds of the chunk's first record, and a stride of a
// whole record leads from there to the next one's. Chunks are taken up to the first null pointer.
// Nothing is copied, so the records must outlive the view.
TStridedTimes TStridedTimes::WallTimesOf(const TRecords& records)
{
    TStridedTimes times;
    times.FirstShift = records.FirstShift();
    times.Stride = sizeof(TIterationRecord);
    times.Count = static_cast<int64_t>(records.size());
    for (size_t chunk = 0; chunk < MaxChunks && records.Chunks()[chunk]; ++chunk)
        times.Chunks[chunk] = reinterpret_cast<const std::byte*>(&records.Chunks()[chunk]->WallSeconds);
    return times;
}

// Reaches one pixel row below the axis rectangle and keeps its other edges.
QRect TimesClipRect(const QCPAbstractPlottable& plottable)
{
    return plottable.keyAxis()->axisRect()->rect().adjusted(0, 0, 0, 1);
}

// Keeps its columns between calls: with 1000 times sampled and 10 appended, just those 10 are
// read. Another key range, another width or fewer times than before make the columns useless, so
// all is sampled afresh. The returned reference is to the sampler's own columns, which the next
// call changes.
const std::vector<TColumnSampler::TColumn>& TColumnSampler::Sample(const TStridedTimes& times, const QCPRange& keys,
                                                                   int width, int64_t changedFrom)
{
    if (keys != FKeys || width != FWidth || times.Count < FSampled) {
        FKeys = keys;
        FWidth = std::max(width, 0);
        FColumns.assign(static_cast<size_t>(FWidth), TColumn());
        FSampled = 0;
    }
    if (changedFrom < FSampled)
        Restart(changedFrom);
    for (int64_t k = FSampled; k < times.Count; ++k) {
        const int c = ColumnOf(k);
        // Times off the axis fill no column but still count as sampled, so they are not read
        // again.
        if (c < 0)
            continue;
        TColumn& column = FColumns[static_cast<size_t>(c)];
        const double time = times[k];
        if (column.FirstIndex < 0) {
            column = {k, time, time};
            continue;
        }
        column.Low = std::min(column.Low, time);
        column.High = std::max(column.High, time);
    }
    FSampled = times.Count;
    return FColumns;
}

// For keys 0 to 100 on 50 columns, index 11 falls in column 5, and index 100 would give 50 and is
// held to 49. Returns -1 for an index off the axis, and also for no width or an empty range, which
// would otherwise divide by zero.
int TColumnSampler::ColumnOf(int64_t index) const
{
    const double key = static_cast<double>(index);
    if (FWidth == 0 || key < FKeys.lower || key > FKeys.upper || !(FKeys.upper > FKeys.lower))
        return -1;
    const double column = std::floor((key - FKeys.lower) / (FKeys.upper - FKeys.lower) * FWidth);
    return std::min(static_cast<int>(column), FWidth - 1);
}

// Columns hold consecutive times, so the column of the first changed time and all after it are
// sampled again from that column's first time on.
void TColumnSampler::Restart(int64_t changedFrom)
{
    // With keys 0 to 100 on 50 columns, a change at 11 hits column 5, which also holds index 10.
    // Its low and high cannot be undone for one time alone, so columns 5 onward are emptied and
    // sampling resumes at 10.
    int c = ColumnOf(changedFrom);
    // A change left of the axis means that all visible times are read again, so all columns must
    // be emptied. Right of the axis c stays -1 and the columns remain valid.
    if (c < 0 && static_cast<double>(changedFrom) < FKeys.lower)
        c = 0;
    int64_t restart = changedFrom;
    if (c >= 0) {
        if (FColumns[static_cast<size_t>(c)].FirstIndex >= 0)
            restart = std::min(restart, FColumns[static_cast<size_t>(c)].FirstIndex);
        std::fill(FColumns.begin() + c, FColumns.end(), TColumn());
    }
    FSampled = std::min(FSampled, restart);
}

TTimesLine::TTimesLine(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setSelectable(QCP::stNone);
    setAntialiased(false);
}

// Times past the old count are new whatever the caller says, so changedFrom is capped there,
// before FTimes is replaced. Several calls may come before one draw, so the lowest index of them
// is kept.
void TTimesLine::SetTimes(TStridedTimes times, int64_t changedFrom)
{
    changedFrom = std::min(changedFrom, FTimes.Count);
    FTimes = times;
    AddTimes(FExtremes, FTimes, changedFrom);
    FChangedFrom = std::min(FChangedFrom, changedFrom);
}

QCPRange TTimesLine::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    return KeyRange(FTimes.Count, foundRange);
}

// The key range asked for is ignored: the extremes are those of all times, not just the visible
// ones.
QCPRange TTimesLine::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const
{
    return ValueRange(FExtremes, FTimes.Count, foundRange);
}

void TTimesLine::draw(QCPPainter* painter)
{
    // Returning here leaves FChangedFrom as it is, so the change reaches the sampler at the next
    // real draw.
    if (!mKeyAxis || !mValueAxis || FTimes.Count == 0)
        return;
    const QPolygonF points = Trace(FTimes, FSampler, FChangedFrom, *mKeyAxis, *mValueAxis, TTrace::Whole);
    FChangedFrom = NothingChanged;
    applyDefaultAntialiasingHint(painter);
    painter->setBrush(Qt::NoBrush);
    DrawWide(*painter, mPen, points);
}

void TTimesLine::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

TTimesBand::TTimesBand(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setSelectable(QCP::stNone);
    setAntialiased(false);
    setAntialiasedFill(false);
}

// Both edges must have the same count, as the lower one alone decides what is new and whether
// there is anything to draw.
void TTimesBand::SetTimes(TStridedTimes low, TStridedTimes high, int64_t changedFrom)
{
    changedFrom = std::min(changedFrom, FLow.Count);
    FLow = low;
    FHigh = high;
    AddTimes(FExtremes, FLow, changedFrom);
    AddTimes(FExtremes, FHigh, changedFrom);
    FChangedFrom = std::min(FChangedFrom, changedFrom);
}

QCPRange TTimesBand::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    return KeyRange(FLow.Count, foundRange);
}

QCPRange TTimesBand::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const
{
    return ValueRange(FExtremes, FLow.Count, foundRange);
}

void TTimesBand::draw(QCPPainter* painter)
{
    if (!mKeyAxis || !mValueAxis || FLow.Count == 0)
        return;
    QPolygonF outline = Trace(FHigh, FHighSampler, FChangedFrom, *mKeyAxis, *mValueAxis, TTrace::Upper);
    const QPolygonF lower = Trace(FLow, FLowSampler, FChangedFrom, *mKeyAxis, *mValueAxis, TTrace::Lower);
    // Reset after both traces, because each edge has its own sampler and both need the index.
    FChangedFrom = NothingChanged;
    // The lower edge is added from right to left, so the outline runs out along the top and back
    // along the bottom; in the same direction the polygon would cross itself.
    std::copy(lower.crbegin(), lower.crend(), std::back_inserter(outline));
    applyFillAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(mBrush);
    painter->drawPolygon(outline);
}

void TTimesBand::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    applyFillAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(mBrush);
    // Fills the middle half of the height: an icon 20 pixels high is painted from 5 to 15.
    painter->drawRect(rect.adjusted(0, rect.height() / 4, 0, -rect.height() / 4));
}

} // namespace vornex
