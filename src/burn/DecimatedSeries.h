#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vornex {

// Consecutive values of a series, from value First on, seen as one point of a chart.
struct TSeriesPoint {
    int64_t First = 0;
    int64_t Count = 0;
    double Min = 0.0;
    double Max = 0.0;
    double Mean = 0.0;
};

// One CPU's iteration times for a chart, the whole run at any length in at most a fixed number of
// points: each point holds an equal number of consecutive values (the last one up to as many)
// with their smallest, largest and mean, so that a lone spike stays in its point's Max. When
// every point is full, neighbours merge two by two and a point holds twice as many values from
// then on. Its memory is taken whole at construction, 24 bytes a point; adding a value costs a
// few nanoseconds, and, at every doubling, a pass over the points.
class TDecimatedSeries {
public:
    static constexpr int32_t DefaultMaxPoints = 1024;

    // `maxPoints` even, 2 or more: std::invalid_argument otherwise.
    explicit TDecimatedSeries(int32_t maxPoints = DefaultMaxPoints);

    void Add(double value)
    {
        ++FCount;
        if (FFill == FWidth) [[unlikely]] {
            StartPoint(value);
            return;
        }
        TPoint& point = FPoints[FSize - 1];
        point.Min = value < point.Min ? value : point.Min;
        point.Max = value > point.Max ? value : point.Max;
        point.Sum += value;
        ++FFill;
    }

    int64_t Count() const { return FCount; }
    int32_t MaxPoints() const { return static_cast<int32_t>(FPoints.size()); }
    int32_t Size() const { return FSize; }
    // How many values a point holds, but the last.
    int64_t Width() const { return FWidth; }
    // 0 <= index < Size().
    TSeriesPoint Point(int32_t index) const;
    size_t BytesHeld() const { return sizeof(*this) + FPoints.capacity() * sizeof(TPoint); }

private:
    struct TPoint {
        double Min;
        double Max;
        double Sum;
    };

    void StartPoint(double value);

    std::vector<TPoint> FPoints;
    int32_t FSize = 0;
    int64_t FWidth = 1;
    // Values in the last point; a full one starts the next.
    int64_t FFill = 1;
    int64_t FCount = 0;
};

} // namespace vornex
