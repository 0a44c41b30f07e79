#include <gtest/gtest.h>

#include "common/Exceptions.h"
#include "report/PrintLayout.h"

using namespace vornex;

namespace {

struct LayoutCase {
    const char* name;
    TPrintPage page;
    int chartWidth;
    int chartHeight;
    TPrintMargins margins;
    TPrintRect rect;
};

// Expected values worked out in exact rational arithmetic, but for the square chart.
const LayoutCase Cases[] = {
    {"A4 portrait at 1200 dpi", {9583, 13699, 1200, 1200}, 639, 272, {15, 41, 15, 41}, {1437, 5617, 8146, 8082}},
    {"A4 landscape at 1200 dpi", {13699, 9583, 1200, 1200}, 639, 272, {15, 31, 15, 31}, {2055, 2971, 11644, 6612}},
    {"A4 portrait at 600 dpi", {4760, 6779, 600, 600}, 639, 272, {15, 41, 15, 41}, {714, 2779, 4046, 4000}},
    {"pixels twice as tall as wide", {2400, 3300, 300, 600}, 639, 272, {15, 45, 15, 45}, {360, 1485, 2040, 1815}},
    {"pixels twice as wide as tall", {2400, 3300, 600, 300}, 639, 272, {15, 31, 15, 31}, {360, 1023, 2040, 2277}},
    {"a chart taller than wide", {4800, 6600, 600, 600}, 200, 300, {22, 15, 22, 15}, {1056, 990, 3744, 5610}},
    // 0.6 has no exact binary form: in extended precision 100 x (4800 - 0.6 x 6600) / 4800 comes
    // out just below 17.5 and rounds to 17 (in double it would be 17.5 and round to 18, giving 9).
    {"a square chart", {4800, 6600, 600, 600}, 300, 300, {8, 15, 8, 15}, {384, 990, 4416, 5610}},
    // Edges on halves: 1.5 -> 2 and 13.5 -> 14 go up to even ...
    {"halves rounding up", {10, 30, 72, 72}, 639, 272, {15, 45, 15, 45}, {2, 14, 8, 16}},
    // ... 4.5 -> 4 and 40.5 -> 40 go down to even.
    {"halves rounding down", {30, 90, 72, 72}, 639, 272, {15, 45, 15, 45}, {4, 40, 26, 50}},
};

TEST(PrintLayout, MarginsAndRectangleFollowThePageAndTheChart)
{
    for (const LayoutCase& c : Cases) {
        SCOPED_TRACE(c.name);
        const TPrintMargins margins = ChartPrintMargins(c.page, c.chartWidth, c.chartHeight);
        EXPECT_EQ(margins.Left, c.margins.Left);
        EXPECT_EQ(margins.Top, c.margins.Top);
        EXPECT_EQ(margins.Right, c.margins.Right);
        EXPECT_EQ(margins.Bottom, c.margins.Bottom);
        const TPrintRect rect = ChartPrintRect(c.page, margins);
        EXPECT_EQ(rect.Left, c.rect.Left);
        EXPECT_EQ(rect.Top, c.rect.Top);
        EXPECT_EQ(rect.Right, c.rect.Right);
        EXPECT_EQ(rect.Bottom, c.rect.Bottom);
    }
}

TEST(PrintLayout, APageOrChartWithoutAreaIsRefused)
{
    const TPrintPage page{4800, 6600, 600, 600};
    for (const TPrintPage& empty : {TPrintPage{0, 6600, 600, 600}, TPrintPage{4800, 0, 600, 600},
                                    TPrintPage{4800, 6600, 0, 600}, TPrintPage{4800, 6600, 600, 0}})
        EXPECT_THROW(ChartPrintMargins(empty, 639, 272), EPrinter);
    EXPECT_THROW(ChartPrintMargins(page, 0, 272), EPrinter);
    EXPECT_THROW(ChartPrintMargins(page, 639, 0), EPrinter);
}

} // namespace
