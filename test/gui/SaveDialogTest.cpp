/*
 * Checks what the save dialog proposes and how the chosen name is completed, for the graph and the
 * data button, which share one dialog object. Most of it runs on prepared answers: every time the
 * dialog would open, its proposal is recorded and the next answer is returned. One test takes that
 * replacement away and operates the real file dialog through its widgets. Another looks only at
 * how filter strings are turned into Qt's name filters.
 */
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include "SaveTestSupport.h"
#include "WindowControls.h"
#include "chart/TLineSeries.h"

using namespace vornex;

namespace {

using SaveDialogTest = SaveWindowTest;

// The filter as the window sets it, with label and pattern separated by a bar. The list below is
// the form for Qt's dialog, where a lower-case pattern is added because file names can be
// case-sensitive.
const QString BitmapFilter = "Bitmap files (*.bmp)|*.BMP";
const QStringList BitmapNameFilters = {"Bitmap files (*.bmp) (*.BMP *.bmp)"};
const QString TextFilter = "text files (*.txt)|*.TXT";
const QStringList TextNameFilters = {"text files (*.txt) (*.TXT *.txt)"};

void ExpectProposal(const TDialogProposal& actual, const TDialogProposal& expected)
{
    EXPECT_EQ(actual.Filter, expected.Filter);
    EXPECT_EQ(actual.NameFilters, expected.NameFilters);
    EXPECT_EQ(actual.DefaultExt, expected.DefaultExt);
    EXPECT_EQ(actual.FileName, expected.FileName);
}

TEST_F(SaveDialogTest, KeepsWhatTheLastSaveSetOrChose)
{
    // No default extension is set yet, so this file is saved as plain "chart". The data save then
    // sets ".txt", which the next graph save keeps: "picture" becomes picture.txt although it
    // holds a bitmap.
    Answer(PathOf("chart"));
    Control<QPushButton>(window, "btnSaveGraph")->click();
    Answer(PathOf("points"));
    Control<QPushButton>(window, "btnSaveData")->click();
    Answer(PathOf("picture"));
    Control<QPushButton>(window, "btnSaveGraph")->click();
    Answer(std::nullopt);
    Control<QPushButton>(window, "btnSaveData")->click();
    Answer(std::nullopt);
    Control<QPushButton>(window, "btnSaveGraph")->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // One proposal for each click, including the two that were cancelled.
    ASSERT_EQ(proposals.size(), 5u);
    {
        SCOPED_TRACE("first graph: nothing proposed yet");
        ExpectProposal(proposals[0], {BitmapFilter, BitmapNameFilters, "", ""});
    }
    {
        SCOPED_TRACE("data: always Vornex.txt");
        ExpectProposal(proposals[1], {TextFilter, TextNameFilters, ".txt", "Vornex.txt"});
    }
    {
        SCOPED_TRACE("graph after data: the data file's full path, and .txt stays the default");
        ExpectProposal(proposals[2], {BitmapFilter, BitmapNameFilters, ".txt", PathOf("points.txt")});
    }
    {
        SCOPED_TRACE("data again: Vornex.txt again");
        ExpectProposal(proposals[3], {TextFilter, TextNameFilters, ".txt", "Vornex.txt"});
    }
    {
        SCOPED_TRACE("graph after a cancelled data save: the name that save set");
        ExpectProposal(proposals[4], {BitmapFilter, BitmapNameFilters, ".txt", "Vornex.txt"});
    }
    // Without a default extension the name stays as typed; with one, it is added.
    EXPECT_EQ(Contents(PathOf("chart")).left(2), "BM");
    EXPECT_TRUE(QFileInfo::exists(PathOf("points.txt")));
    EXPECT_EQ(Contents(PathOf("picture.txt")).left(2), "BM");
    EXPECT_EQ(QDir(dir.path()).count(), 5u); // with "." and ".."
}

TEST(SaveDialogFilter, EveryPatternAlsoMatchesLowerCaseNames)
{
    TSaveDialog dialog;
    // Covers the edge cases: a blank after a semicolon is dropped, and a pattern that is already
    // in lower case, or has no letters, is not doubled.
    dialog.Filter = "Pictures|*.BMP;*.png; *.Jpg|All|*";
    EXPECT_EQ(dialog.NameFilters(), QStringList({"Pictures (*.BMP *.bmp *.png *.Jpg *.jpg)", "All (*)"}));
}

// The file dialog itself, answered through its widgets.
TEST_F(SaveDialogTest, TheFileDialogProposesTheNameAndReplacesWithoutAsking)
{
    // Removes the prepared answers, so the click opens the real dialog.
    SetSaveDialogPrompt(nullptr);
    QFile old(PathOf("typed.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    window.Series1->AddY(0.5);

    QStringList nameFilters;
    QString proposed;
    // Starts as true so that the test fails if the dialog is never found.
    bool asksBeforeReplacing = true;
    QTimer answer;
    // The click further down blocks until the dialog closes, so the answer must come from the
    // dialog's own event loop. The timer looks again at each tick until the dialog is visible.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                // Stopped first, so that no later tick answers the same dialog again.
                answer.stop();
                nameFilters = dialog->nameFilters();
                proposed = dialog->selectedFiles().value(0);
                asksBeforeReplacing = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
                // Typed without an extension; the check of FileName below shows that ".txt" is
                // added. The cast further down is needed because accept() is protected in
                // QFileDialog but public in QDialog.
                dialog->selectFile(PathOf("typed"));
                // A question before replacing would wait for a click that never comes.
                if (asksBeforeReplacing)
                    dialog->reject();
                else
                    static_cast<QDialog*>(dialog)->accept();
            }
    });
    answer.start(10);
    Control<QPushButton>(window, "btnSaveData")->click();

    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(nameFilters, TextNameFilters);
    EXPECT_EQ(QFileInfo(proposed).fileName(), "Vornex.txt");
    EXPECT_FALSE(asksBeforeReplacing);
    EXPECT_EQ(window.SaveDialog1->FileName, PathOf("typed.txt"));
    EXPECT_EQ(Contents(PathOf("typed.txt")), QByteArray("  0.00\t          0.50\r\n"));
}

} // namespace
