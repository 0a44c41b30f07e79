/*
 * Saves the chart's points as text through the window's button and compares the file byte for
 * byte. A test fills the series by a run or by adding points, sets the answer the save dialog will
 * give, clicks, and then reads the file and the error list. Covered are the field format with its
 * regional separators, replaced files, links, a cancelled dialog and a file that can't be created.
 */
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <filesystem>

#include "SaveTestSupport.h"
#include "WindowControls.h"
#include "chart/TChart.h"
#include "chart/TLineSeries.h"

using namespace vornex;

namespace {

using SaveDataTest = SaveWindowTest;

TEST_F(SaveDataTest, WritesOneLinePerPointOfTheLastRun)
{
    // 0.1, 0.25, 0.004, 1.0 and 1.23 s.
    Burn({100, 350, 354, 1354, 2584});
    // The answer has to be set before the click, which returns only after the dialog has been
    // answered and the file written.
    Answer(PathOf("points.txt"));
    Control<QPushButton>(window, "btnSaveData")->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // X is the point's number from 0, padded to 6 characters, and Y is padded to 14. The third
    // point lasted 354 - 350 = 4 ms, so 0.004 s is rounded to 0.00.
    EXPECT_EQ(Contents(PathOf("points.txt")),
              QByteArray("  0.00\t          0.10\r\n"
                         "  1.00\t          0.25\r\n"
                         "  2.00\t          0.00\r\n"
                         "  3.00\t          1.00\r\n"
                         "  4.00\t          1.23\r\n"));
}

TEST_F(SaveDataTest, AChartWithoutPointsGivesAnEmptyFile)
{
    Answer(PathOf("points.txt"));
    Control<QPushButton>(window, "btnSaveData")->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const QFileInfo file(PathOf("points.txt"));
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.size(), 0);
}

TEST_F(SaveDataTest, AnXOfAThousandOrMoreWidensItsFieldWithTheThousandsSeparator)
{
    // Adds 1001 points, so the last X is 1000. "999.00" just fills the 6 characters; "1,000.00"
    // needs 8 and is written in full.
    for (int i = 0; i <= 1000; ++i)
        window.Series1->AddY(0.5);
    Answer(PathOf("points.txt"));
    Control<QPushButton>(window, "btnSaveData")->click();
    const QList<QByteArray> lines = Contents(PathOf("points.txt")).split('\n');
    ASSERT_EQ(lines.size(), 1002); // the last line end leaves an empty piece
    EXPECT_EQ(lines[999], "999.00\t          0.50\r");
    EXPECT_EQ(lines[1000], "1,000.00\t          0.50\r");
    EXPECT_EQ(lines[1001], "");
}

TEST_F(SaveDataTest, FieldsUseTheSeparatorsOfTheUsersRegion)
{
    // German is the default only while the window is constructed. The save below happens after the
    // switch back and still writes German separators, so the window keeps the region it started
    // with.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TfrmVornex german(clocks);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    german.Series1->AddY(1.5);
    german.Series1->AddY(2.25);
    // Together with the two points above this makes 1001, numbered 0 to 1000.
    for (int i = 2; i <= 1000; ++i)
        german.Series1->AddY(0.0);
    Answer(PathOf("points.txt"));
    Control<QPushButton>(german, "btnSaveData")->click();
    const QList<QByteArray> lines = Contents(PathOf("points.txt")).split('\n');
    ASSERT_EQ(lines.size(), 1002);
    EXPECT_EQ(lines[1], "  1,00\t          2,25\r");
    EXPECT_EQ(lines[1000], "1.000,00\t          0,00\r");
}

TEST_F(SaveDataTest, ReplacesAnExistingFileWithoutAsking)
{
    QFile old(PathOf("points.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the new content, so any rest left behind by writing over it would show in the
    // comparison.
    old.write("an older and much longer content than the one line that replaces it\r\n");
    old.close();
    window.Series1->AddY(0.75);
    // A name typed without an extension gets the default one.
    Answer(PathOf("points"));
    Control<QPushButton>(window, "btnSaveData")->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(Contents(PathOf("points.txt")), QByteArray("  0.00\t          0.75\r\n"));
    EXPECT_FALSE(QFileInfo::exists(PathOf("points")));
}

TEST_F(SaveDataTest, ACancelledDialogWritesNothing)
{
    window.Series1->AddY(0.5);
    // No path stands for a dialog the user cancelled.
    Answer(std::nullopt);
    Control<QPushButton>(window, "btnSaveData")->click();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// The file a link leads to gets the points; the link stays a link, and nothing else is left.
TEST_F(SaveDataTest, ALinkStaysALinkAndItsFileGetsThePoints)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    std::filesystem::create_symlink("real/points.txt", PathOf("points.txt").toStdString());
    window.Series1->AddY(0.75);
    Answer(PathOf("points.txt"));
    Control<QPushButton>(window, "btnSaveData")->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(QFileInfo(PathOf("points.txt")).symLinkTarget(), PathOf("real/points.txt"));
    EXPECT_EQ(Contents(PathOf("real/points.txt")), QByteArray("  0.00\t          0.75\r\n"));
    // Lists both directories in full, so a helper file left beside the link or its target would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"points.txt", "real"}));
    EXPECT_EQ(QDir(PathOf("real")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"points.txt"}));
}

// The points were not saved, and the user is told so; the window goes on.
TEST_F(SaveDataTest, AFileThatCannotBeCreatedIsReported)
{
    window.Series1->AddY(0.5);
    const QString missing = PathOf("missing/points.txt");
    Answer(missing);
    Control<QPushButton>(window, "btnSaveData")->click();
    EXPECT_EQ(errors, QStringList{"Cannot create file \"" + missing + "\". No such file or directory"});
    // The missing directory must not be created on the way either.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    Answer(PathOf("points.txt"));
    Control<QPushButton>(window, "btnSaveData")->click();
    // Still the one message from the failed attempt: the second save from the same window adds
    // none.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(Contents(PathOf("points.txt")), QByteArray("  0.00\t          0.50\r\n"));
}

} // namespace
