/*
 * Runs the command-line tool as a child process that saves a chart, then checks the file's leading
 * bytes, the image size and the number of red pixels. Each case gives the file name, the iteration
 * count and whether a plotted line must appear.
 */
#include <QImage>
#include <filesystem>
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TestFiles.h"

using namespace vornex;

// The tool draws the window's chart without a display.
namespace {

namespace fs = std::filesystem;

class ChartFileTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) { return temp.File(name); }

    TTempDir temp{"vornex-cli-chart"};
    // Initialised from temp, so it has to be declared after it.
    const fs::path dir = temp.Path();
};

struct TChartCase {
    const char* File;
    const char* Iterations;
    const char* Magic;
    bool Plotted;
};

class ChartFile : public ChartFileTest, public ::testing::WithParamInterface<TChartCase> {};

// Reddish pixels of the line, not the black text or the silver grid.
int RedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            count += color.red() > 150 && color.green() < 100 && color.blue() < 100;
        }
    return count;
}

// Drawn without a display, whether or not the user chose a Qt platform.
TEST_P(ChartFile, IsTheWindowsChartAtItsClientSize)
{
    TChild child({"--workload", "fibonacci", "--n", "12", "--iterations", GetParam().Iterations, "--chart",
                  File(GetParam().File)},
                 false, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    child.ReadOut();
    const std::string err = child.ReadErr();
    ASSERT_EQ(child.Wait(), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(ReadFile(dir / GetParam().File).starts_with(GetParam().Magic));
    const QImage image(QString::fromStdString(File(GetParam().File)));
    // Ends the test here, because size and pixels mean nothing for an image that did not load.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(639, 272));
    // Only a lower bound is possible, since the line follows times measured in a real run.
    if (GetParam().Plotted)
        EXPECT_GT(RedPixels(image), 200);
    else
        EXPECT_EQ(RedPixels(image), 0);
}

// The upper-case extension must still select the BMP format. Zero iterations must still produce a
// chart, but without a line.
INSTANTIATE_TEST_SUITE_P(Table, ChartFile,
                         ::testing::Values(TChartCase{"chart.png", "30", "\x89PNG", true},
                                           TChartCase{"chart.BMP", "30", "BM", true},
                                           TChartCase{"empty.png", "0", "\x89PNG", false}));

} // namespace
