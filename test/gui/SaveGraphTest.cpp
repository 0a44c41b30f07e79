/*
 * Presses the main window's save-graph button, reads the written file back from disk and checks
 * its bytes. Header fields and pixels are decoded by a small reader defined here, then compared
 * with fixed values or with a grab of the chart widget. The fixture answers the save dialog from a
 * queue, so an answer has to be queued before the click; a dialog without one throws.
 */
#include <QFileInfo>
#include <QPushButton>

#include "SaveTestSupport.h"
#include "WindowControls.h"
#include "chart/TChart.h"

using namespace vornex;

namespace {

// A Windows BMP read by hand, so the test does not trust the writer's own reader. Reads
// past the end give zeros.
struct TBitmap {
    QByteArray bytes;

    // The cast matters where char is signed: a byte such as 0xFF would otherwise widen to a
    // negative int and spoil the ORs in U16.
    uchar Byte(qsizetype at) const { return at >= 0 && at < bytes.size() ? static_cast<uchar>(bytes[at]) : 0; }
    quint32 U32(int at) const { return U16(at) | static_cast<quint32>(U16(at + 2)) << 16; }
    // Low byte first, so the bytes 7F 02 give 0x027F, which is 639.
    quint16 U16(int at) const { return static_cast<quint16>(Byte(at) | Byte(at + 1) << 8); }

    int Width() const { return static_cast<qint32>(U32(18)); }
    int Height() const { return static_cast<qint32>(U32(22)); }
    // Rows are padded to whole groups of four bytes: 639 pixels of 24 bits are 15336 bits, which
    // gives 480 groups or 1920 bytes, three more than the pixels need.
    int RowSize() const { return (Width() * U16(28) + 31) / 32 * 4; }

    // Rows are stored bottom up, each pixel as blue, green, red.
    QColor Pixel(int x, int y) const
    {
        // U32(10) is where the pixel data starts. With 272 rows, y = 0 skips 271 of them to reach
        // the top row, stored last. The step of 3 holds for 24-bit pixels only.
        const qsizetype at = U32(10) + static_cast<qsizetype>(Height() - 1 - y) * RowSize() + x * 3;
        return QColor(Byte(at + 2), Byte(at + 1), Byte(at));
    }
};

bool IsRed(const QColor& c)
{
    // The margins let slightly blended edge pixels count: (255, 90, 90) is red, (255, 128, 128) is
    // not.
    return c.red() > 200 && c.green() < 100 && c.blue() < 100;
}

struct TPixelCount {
    int red = 0;
    int other = 0;
};

TPixelCount CountColours(const TBitmap& bitmap)
{
    TPixelCount count;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const QColor c = bitmap.Pixel(x, y);
            if (IsRed(c))
                ++count.red;
            else if (c != Qt::white)
                ++count.other;
        }
    return count;
}

class SaveGraphTest : public SaveWindowTest {
protected:
    TBitmap SaveGraph()
    {
        Answer(PathOf("chart.bmp"));
        Control<QPushButton>(window, "btnSaveGraph")->click();
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. If the file
        // cannot be opened, the bitmap is empty and its size reads as 0 by 0.
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        return {Contents(PathOf("chart.bmp"))};
    }
};

TEST_F(SaveGraphTest, WritesA24BitBitmapOfTheChartsClientArea)
{
    const TBitmap bitmap = SaveGraph();
    // 54 is the 14-byte file header plus the 40-byte info header; the fields below lie within it.
    ASSERT_GE(bitmap.bytes.size(), 54);
    EXPECT_EQ(bitmap.bytes.left(2), "BM");
    EXPECT_EQ(bitmap.U32(2), static_cast<quint32>(bitmap.bytes.size()));
    EXPECT_EQ(bitmap.U32(14), 40u);
    EXPECT_EQ(bitmap.Width(), 639);
    EXPECT_EQ(bitmap.Height(), 272);
    EXPECT_EQ(bitmap.U16(26), 1); // planes
    EXPECT_EQ(bitmap.U16(28), 24); // bits per pixel
    EXPECT_EQ(bitmap.U32(30), 0u); // uncompressed
    // The pixel rows must end exactly where the file does, with nothing after them.
    EXPECT_EQ(bitmap.U32(10) + static_cast<quint32>(bitmap.RowSize() * bitmap.Height()),
              static_cast<quint32>(bitmap.bytes.size()));
}

TEST_F(SaveGraphTest, ShowsTheRedLineOfTheLastRunOnWhite)
{
    const TPixelCount empty = CountColours(SaveGraph());
    EXPECT_EQ(empty.red, 0);
    // This also fails for a missing file, which would pass the check for no red with zero pixels
    // counted.
    EXPECT_GT(empty.other, 1000) << "title, axes and grid";

    // Each iteration starts at the previous stop, so the times are 100, 250, 50, 250 and 50 ms.
    Burn({100, 350, 400, 650, 700});
    const TBitmap bitmap = SaveGraph();
    ASSERT_EQ(bitmap.Width(), 639);
    EXPECT_GT(CountColours(bitmap).red, 300);
    for (const QPoint corner : {QPoint(0, 0), QPoint(638, 0), QPoint(0, 271), QPoint(638, 271)})
        EXPECT_EQ(bitmap.Pixel(corner.x(), corner.y()), QColor(Qt::white));
}

TEST_F(SaveGraphTest, MatchesTheChartOnScreen)
{
    Burn({100, 350, 400, 650, 700});
    window.show();
    Control<TChart>(window, "chartTestTimes")->Repaint();
    // contentsRect leaves out the widget's frame, so the grab covers the same client area as the
    // file.
    const QImage screen = Control<TChart>(window, "chartTestTimes")
                              ->grab(Control<TChart>(window, "chartTestTimes")->contentsRect())
                              .toImage();
    const TBitmap bitmap = SaveGraph();
    ASSERT_EQ(screen.size(), QSize(bitmap.Width(), bitmap.Height()));
    int different = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            different += QColor(screen.pixel(x, y)) != bitmap.Pixel(x, y);
    // The screen keeps text and the antialiased line in caches, which may round a few edge
    // pixels differently; anything out of place or out of scale differs by thousands.
    EXPECT_LT(different, screen.width() * screen.height() / 200);
}

TEST_F(SaveGraphTest, ReplacesAnExistingFileWithoutAsking)
{
    QFile old(PathOf("chart.bmp"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not a bitmap");
    old.close();
    EXPECT_EQ(SaveGraph().bytes.left(2), "BM");
}

TEST_F(SaveGraphTest, AFileThatCannotBeCreatedIsReportedAndTheWindowGoesOn)
{
    // The subdirectory is never created, so opening a file in it fails.
    const QString missing = PathOf("missing/chart.bmp");
    Answer(missing);
    Control<QPushButton>(window, "btnSaveGraph")->click();
    EXPECT_EQ(errors, QStringList{"Cannot create file \"" + missing + "\". No such file or directory"});
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // SaveGraph expects an empty error list, so the message just checked has to go first.
    errors.clear();
    EXPECT_EQ(SaveGraph().bytes.left(2), "BM");
}

} // namespace
