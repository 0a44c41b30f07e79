// Printing where there is no printer at all: this executable's CUPS server is a socket that
// nobody listens on. libcups and Qt's print support read the environment only when first
// asked, which is after this.
#include <QPrinterInfo>
#include <QPushButton>

#include "SaveTestSupport.h"
#include "WindowControls.h"

using namespace vornex;

namespace {

const bool WithoutCupsServer = [] {
    qputenv("CUPS_SERVER", "/nonexistent/vornex/cups.sock");
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    return true;
}();

using NoPrinterTest = SaveWindowTest;

TEST_F(NoPrinterTest, PrintingSaysSoAndTheWindowGoesOn)
{
    ASSERT_TRUE(WithoutCupsServer);
    ASSERT_TRUE(QPrinterInfo::availablePrinters().isEmpty());
    Control<QPushButton>(window, "btnPrint")->click();
    EXPECT_EQ(errors, QStringList{"There is no default printer currently selected"});

    Answer(PathOf("points.txt"));
    Control<QPushButton>(window, "btnSaveData")->click();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(PathOf("points.txt")));
}

} // namespace
