/*
 * Places a chart on a printed page in two steps: ChartPrintMargins picks margins in percent, and
 * ChartPrintRect turns them into pixel edges. The first rejects sizes that are not positive; the
 * second takes its input as it comes.
 */
#include "report/PrintLayout.h"

#include <cmath>

#include "common/Exceptions.h"

namespace vornex {

namespace {

// Halves go to the even neighbour: the rounding mode is never changed from to-nearest.
int Nearest(long double value)
{
    return static_cast<int>(std::nearbyint(value));
}

// The margin on each side of the short direction, in percent of its page extent.
int ShortSideMargin(int extent, int otherExtent, int chartShort, int chartLong, long double resolutionRatio)
{
    // For a chart of 800 x 400 on a page of 4800 x 6600 with equal resolutions, used is 0.6 * 4800
    // * 0.5 = 1440; 78 % of the height is left, so each side gets 39.
    const long double used = 0.6L * otherExtent * (static_cast<long double>(chartShort) / chartLong) * resolutionRatio;
    return Nearest(100.0L * (extent - used) / extent) / 2;
}

int PercentOf(int margin, int extent)
{
    return Nearest(static_cast<long double>(margin) * extent / 100.0L);
}

} // namespace

TPrintMargins ChartPrintMargins(const TPrintPage& page, int chartWidth, int chartHeight)
{
    if (page.Width <= 0 || page.Height <= 0 || page.XResolution <= 0 || page.YResolution <= 0 || chartWidth <= 0
        || chartHeight <= 0)
        throw EPrinter("The printer reports no printable page");
    const long double resolutionRatio = static_cast<long double>(page.XResolution) / page.YResolution;
    // A square chart counts as tall and gets its 15 % at top and bottom.
    if (chartHeight < chartWidth) {
        const int margin = ShortSideMargin(page.Height, page.Width, chartHeight, chartWidth, resolutionRatio);
        return {15, margin, 15, margin};
    }
    const int margin = ShortSideMargin(page.Width, page.Height, chartWidth, chartHeight, resolutionRatio);
    return {margin, 15, margin, 15};
}

TPrintRect ChartPrintRect(const TPrintPage& page, const TPrintMargins& margins)
{
    return {PercentOf(margins.Left, page.Width), PercentOf(margins.Top, page.Height),
            page.Width - PercentOf(margins.Right, page.Width), page.Height - PercentOf(margins.Bottom, page.Height)};
}

} // namespace vornex
