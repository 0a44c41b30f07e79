#pragma once

namespace vornex {

// A printer's printable page: its size in printer pixels and its resolutions in pixels per inch.
struct TPrintPage {
    int Width;
    int Height;
    int XResolution;
    int YResolution;
};

// Margins in percent of the page.
struct TPrintMargins {
    int Left;
    int Top;
    int Right;
    int Bottom;
};

// Edges in printer pixels.
struct TPrintRect {
    int Left;
    int Top;
    int Right;
    int Bottom;
};

// The margins of a printed chart of chartWidth x chartHeight screen pixels: 15 % at both ends
// of its longer direction; across it, room for 0.6 x the page's other extent scaled by the
// chart's aspect ratio. Raises EPrinter when the page or a size is not positive.
TPrintMargins ChartPrintMargins(const TPrintPage& page, int chartWidth, int chartHeight);

TPrintRect ChartPrintRect(const TPrintPage& page, const TPrintMargins& margins);

} // namespace vornex
