// Prints for real, on the default printer of a CUPS server with a PDF printer
// (scripts/start-printer.sh sets one up). Without one the test fails, unless
// VORNEX_NO_PRINTER_TESTS=1 asks to leave printing out.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

#include "SaveTestSupport.h"
#include "WindowControls.h"
#include "chart/TChart.h"
#include "platform/Cpus.h"
#include "report/PrintLayout.h"

using namespace vornex;

namespace {

// Gives an empty string when the program fails, takes more than a minute or exits with an error,
// which looks the same as a program that printed nothing.
QString Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Where cups-pdf puts the files of this user's jobs.
QString CupsPdfDirectory()
{
    // Stands unless the configuration has an Out line; with several, the last one counts.
    // Commented lines don't match, since only blanks may come before the word.
    QString directory = "/var/spool/cups-pdf/${USER}";
    QFile config("/etc/cups/cups-pdf.conf");
    if (config.open(QIODevice::ReadOnly)) {
        static const QRegularExpression out(R"(^\s*Out\s+(\S+)\s*$)");
        for (const QByteArray& line : config.readAll().split('\n'))
            if (const QRegularExpressionMatch match = out.match(QString::fromUtf8(line)); match.hasMatch())
                directory = match.captured(1);
    }
    // The placeholders are filled from the password database, not from the environment, which may
    // be set differently.
    const passwd* user = ::getpwuid(::getuid());
    return directory.replace("${HOME}", QString::fromLocal8Bit(user->pw_dir))
        .replace("${USER}", QString::fromLocal8Bit(user->pw_name));
}

using TFileTimes = QMap<QString, QDateTime>;

// Maps each PDF's full path to its time of change, as a snapshot that NewPdfFiles() compares with
// a later one.
TFileTimes PdfFiles(const QString& directory)
{
    TFileTimes files;
    for (const QFileInfo& file : QDir(directory).entryInfoList({"*.pdf"}, QDir::Files))
        files.insert(file.absoluteFilePath(), file.lastModified());
    return files;
}

// A file with a known name but another time counts as new too, so a printout that replaces an
// earlier one of the same name is found.
QStringList NewPdfFiles(const QString& directory, const TFileTimes& before)
{
    QStringList added;
    const TFileTimes now = PdfFiles(directory);
    for (auto file = now.cbegin(); file != now.cend(); ++file)
        if (!before.contains(file.key()) || before.value(file.key()) != file.value())
            added << file.key();
    return added;
}

bool JobsPending(const QString& printer)
{
    return !Output("lpstat", {"-o", printer}).trimmed().isEmpty();
}

// Red must be strong and stand well clear of the other two channels. Pure red (255, 0, 0) passes;
// light grey (200, 200, 200) fails because its differences are 0.
bool IsRed(QRgb pixel)
{
    return qRed(pixel) > 150 && qRed(pixel) - qGreen(pixel) > 80 && qRed(pixel) - qBlue(pixel) > 80;
}

bool IsInk(QRgb pixel)
{
    // The darkest channel decides, so pure red with its 0 counts as ink just like black, while an
    // almost white (240, 240, 240) counts as paper.
    return std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 230;
}

// Grows a bounding box pixel by pixel; uniting with the null rectangle gives the other one.
// Without a match the result stays null, which PrintAndCompare() tests for.
QRect AreaOf(const QImage& image, bool (*wanted)(QRgb))
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (wanted(image.pixel(x, y)))
                area |= QRect(x, y, 1, 1);
    return area;
}

// Where the print rectangle lies on the whole sheet, in pixels at dpi.
QRectF PrintedChartArea(const QPrinterInfo& printerInfo, QSize client, int dpi)
{
    QPrinter printer(printerInfo, QPrinter::HighResolution);
    const TPrintPage page{printer.width(), printer.height(), printer.logicalDpiX(), printer.logicalDpiY()};
    const TPrintRect rect = ChartPrintRect(page, ChartPrintMargins(page, client.width(), client.height()));
    // The print rectangle is measured from the corner of the printable area, but the rendered page
    // shows the whole sheet, so the unprintable edge is added.
    const QPointF origin = printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
    // Converts printer pixels to page image pixels. At a resolution of 1200 and 100 dpi, for
    // example, position 600 becomes 50.
    const double scale = static_cast<double>(dpi) / printer.resolution();
    return {(origin + QPointF(rect.Left, rect.Top)) * scale, (origin + QPointF(rect.Right, rect.Bottom)) * scale};
}

// An area of the chart on screen, where the printout should have it.
QRectF OnPaper(const QRect& onScreen, QSize client, const QRectF& chart)
{
    // Each direction has its own factor. If 600 screen pixels cover 300 on the page, sx is 0.5 and
    // a left edge at 100 lands 50 to the right of the chart's edge.
    const double sx = chart.width() / client.width();
    const double sy = chart.height() / client.height();
    return {chart.left() + onScreen.left() * sx, chart.top() + onScreen.top() * sy, onScreen.width() * sx,
            onScreen.height() * sy};
}

void ExpectNear(const QRect& actual, const QRectF& expected, double tolerance)
{
    EXPECT_NEAR(actual.left(), expected.left(), tolerance);
    EXPECT_NEAR(actual.top(), expected.top(), tolerance);
    // QRect::right() is one less than left + width, QRectF::right() is not: for left 10 and width
    // 5 they give 14 and 15. Adding the width makes both sides mean the same edge.
    EXPECT_NEAR(actual.left() + actual.width(), expected.right(), tolerance);
    EXPECT_NEAR(actual.top() + actual.height(), expected.bottom(), tolerance);
}

class PrintTest : public SaveWindowTest {
protected:
    void SetUp() override
    {
        // Comes before the base SetUp and the printer checks, so a skipped test needs no printer.
        // GTEST_SKIP returns from here, and the test body does not run.
        if (qEnvironmentVariable("VORNEX_NO_PRINTER_TESTS") == "1")
            GTEST_SKIP() << "VORNEX_NO_PRINTER_TESTS=1";
        SaveWindowTest::SetUp();
        printer = QPrinterInfo::defaultPrinter();
        ASSERT_FALSE(printer.isNull()) << "no default printer; run scripts/start-printer.sh";
        // Never paper: only a printer that makes PDF files will do.
        ASSERT_TRUE(Output("lpstat", {"-v", printer.printerName()}).contains("cups-pdf:/"))
            << printer.printerName().toStdString() << " is no cups-pdf printer; run scripts/start-printer.sh";
        // A job still waiting could deliver its file during the test and be taken for this test's
        // printout. For the same reason the snapshot below is taken only after this check.
        ASSERT_FALSE(JobsPending(printer.printerName())) << "jobs of someone else are still waiting";
        outputDirectory = CupsPdfDirectory();
        before = PdfFiles(outputDirectory);
    }

    // The files that arrived once the printer has finished every job.
    QStringList Printouts()
    {
        // Waits for both an empty queue and a new file, as either alone could come too early.
        // After two minutes it returns what is there, and the caller's check of the count fails if
        // that isn't one file.
        QDeadlineTimer deadline(std::chrono::minutes(2));
        while (!deadline.hasExpired()
               && (JobsPending(printer.printerName()) || NewPdfFiles(outputDirectory, before).isEmpty()))
            QTest::qWait(200);
        return NewPdfFiles(outputDirectory, before);
    }

    void PrintAndCompare();

    QPrinterInfo printer;
    QString outputDirectory;
    TFileTimes before;
};

// Prints through the window's button and compares the page with the chart drawn as on screen.
void PrintTest::PrintAndCompare()
{
    TChart& chart = *Control<TChart>(window, "chartTestTimes");
    // The reference picture has the size of the chart on screen, so positions found in it can be
    // scaled to paper by OnPaper().
    QImage screen(chart.ClientSize(), QImage::Format_RGB32);
    screen.fill(Qt::white);
    ASSERT_TRUE(chart.Draw(screen, screen.rect()));

    Control<QPushButton>(window, "btnPrint")->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    const QStringList printouts = Printouts();
    ASSERT_EQ(printouts.size(), 1) << printouts.join(' ').toStdString() << " in " << outputDirectory.toStdString();
    const QString pdf = printouts.first();
    const QString info = Output("pdfinfo", {pdf});
    const auto line
        = [](const char* pattern) { return QRegularExpression(pattern, QRegularExpression::MultilineOption); };
    EXPECT_TRUE(info.contains(line(R"(^Pages:\s+1$)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(line(R"(^Title:\s+\(?chartTestTimes\)?$)"))) << info.toStdString();

    // Title, axes, grid and line land where the margins put the chart, each direction
    // scaled on its own.
    const int dpi = 100;
    // A name without extension, because pdftoppm adds ".png" itself; -singlefile keeps it from
    // adding a page number.
    const QString image = dir.filePath("page");
    Output("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", pdf, image});
    const QImage page(image + ".png");
    ASSERT_FALSE(page.isNull());
    const QRectF onPaper = PrintedChartArea(printer, chart.ClientSize(), dpi);
    {
        SCOPED_TRACE("everything drawn");
        // Three pixels at 100 dpi allow an error of 0.03 inch on each edge.
        ExpectNear(AreaOf(page, IsInk), OnPaper(AreaOf(screen, IsInk), chart.ClientSize(), onPaper), 3);
    }
    const QRect red = AreaOf(screen, IsRed);
    // Without red on the screen there is no area to compare, but the page must not show any red
    // either.
    if (red.isNull()) {
        EXPECT_TRUE(AreaOf(page, IsRed).isNull());
    } else {
        SCOPED_TRACE("the line");
        ExpectNear(AreaOf(page, IsRed), OnPaper(red, chart.ClientSize(), onPaper), 3);
    }
}

TEST_F(PrintTest, PrintsTheChartOfARunAsOnScreenOnOnePage)
{
    // Running clock readings in milliseconds, not durations: 100, 350 and 400 give points of 0.1,
    // 0.25 and 0.05 s. There are 25, one for each iteration set at the start.
    Burn({100,  350,  400,  650,  700,  800,  900,  1000, 1100, 1200, 1300, 1400, 1500,
          1600, 1700, 1800, 1900, 2000, 2100, 2200, 2300, 2400, 2500, 2600, 2650});
    PrintAndCompare();
}

// Every CPU's line, the legend under the plot and a failed CPU's line in red land on the page
// where the screen has them.
TEST_F(PrintTest, PrintsAnEngineRunWithAFailedCpuAsOnScreen)
{
    window.InjectFault(TInjectedFault{AllowedCpus().back(), 30});
    QComboBox* cpus = Control<QComboBox>(window, "cboCpus");
    // Only the beginning of the item's text is matched, so the test doesn't depend on what follows
    // it.
    cpus->setCurrentIndex(cpus->findText("Every CPU", Qt::MatchStartsWith));
    Control<QRadioButton>(window, "rbFib")->setChecked(true);
    Control<QComboBox>(window, "cboN")->setEditText("22");
    Control<QComboBox>(window, "cboIterations")->setEditText("50");
    Control<QPushButton>(window, "btnBurn")->click();
    // The click returns while the engine is still at work. Printing and the check for errors have
    // to wait until it has finished.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window.EngineRunning(); }, 120000));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    PrintAndCompare();
}

TEST_F(PrintTest, PrintsTheEmptyChartBeforeTheFirstRun)
{
    PrintAndCompare();
}

} // namespace
