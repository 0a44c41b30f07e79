/*
 * Checks the status window on its own and then as a test run uses it. The first tests drive a
 * TfrmStatus directly; the later ones run a Whetstone on scripted clocks and let the installed
 * factory supply its window. That window is gone once Run returns, so its text is captured in the
 * window's destructor or during Execute. The factory is shared by the whole process, so tests that
 * set it put it back to nullptr.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "FakeClocks.h"
#include "common/NumberFormat.h"
#include "frontend/TALMO_Status.h"
#include "timedtest/Whetstone.h"

using namespace vornex;

namespace {

TEST(TfrmStatus, HasTheDesignOfItsForm)
{
    TfrmStatus window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.size(), QSize(460, 298));
    EXPECT_EQ(window.geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(window.memoStatus->geometry(), window.rect());
    EXPECT_TRUE(window.memoStatus->isReadOnly());
    EXPECT_EQ(window.memoStatus->toPlainText(), "sdfdsfdsf");

    const QFont font = window.memoStatus->font();
    EXPECT_EQ(font.family(), "Arial");
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_FALSE(font.bold() || font.italic() || font.underline() || font.strikeOut());
    EXPECT_EQ(window.memoStatus->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(window.memoStatus->palette().color(QPalette::Text), QColor(Qt::yellow));
}

TEST(TfrmStatus, AddLineAndClearLinesHandlePendingEventsBeforeReturning)
{
    TfrmStatus window;
    // The first step clears the text the memo has from its design, so the later steps start from
    // nothing.
    const std::vector<std::pair<std::function<void()>, QString>> steps = {
        {[&] { window.ClearLines(); }, ""},
        {[&] { window.AddLine("first"); }, "first"},
        {[&] { window.AddLine("second"); }, "first\nsecond"},
        {[&] { window.ClearLines(); }, ""},
    };
    for (const auto& [step, text] : steps) {
        bool handled = false;
        // A zero timer fires only when events are processed. Nothing but the step does that here,
        // so the flag proves that the step handled pending events itself.
        QTimer::singleShot(0, &window, [&handled] { handled = true; });
        step();
        EXPECT_TRUE(handled) << text.toStdString();
        EXPECT_EQ(window.memoStatus->toPlainText(), text);
    }
}

TEST(TfrmStatus, OtherKeysGoToTheMemo)
{
    TfrmStatus window;
    window.show();
    // Select-all works in a read-only memo, so the selection shows that the key got through.
    QTest::keyClick(window.memoStatus, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window.memoStatus->textCursor().selectedText(), "sdfdsfdsf");
}

class TfrmStatusEscape : public ::testing::TestWithParam<bool> {
protected:
    // The threadsafe style starts the test program afresh for the child. A plain fork would copy a
    // running Qt application with only the calling thread.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(TfrmStatusEscape, EndsTheProcessAtOnceWithExitCodeZero)
{
    const bool inMemo = GetParam();
    // The window is made inside the child. If the key click returned, the block would run to its
    // end and the death test would fail. The empty pattern accepts any error output.
    EXPECT_EXIT(
        {
            TfrmStatus window;
            window.show();
            QWidget* target = inMemo ? static_cast<QWidget*>(window.memoStatus) : &window;
            QTest::keyClick(target, Qt::Key_Escape);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Where, TfrmStatusEscape, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "InTheMemo" : "InTheForm"; });

// A Whetstone that runs no passes and takes 5.845 s, its reference time, on scripted clocks.
class TStatusRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        Whetstone->StopWatch = &Watch;
        Whetstone->Runs = 0;
        Whetstone->StatusPause = 0;
    }
    // Runs even after a failed ASSERT, so later tests do not get this fixture's windows.
    void TearDown() override { SetStatusWindowFactory(nullptr); }

    void RunOnce()
    {
        // Start and stop readings, 5845 ticks apart at 1000 a second. Assigning the queue also
        // drops anything left from an earlier run.
        Clocks.Counter = {0, 5845};
        Whetstone->Run();
    }

    // The order of these members matters: the watch is built on the clocks, and the Whetstone,
    // which points to the watch, is destroyed first.
    TFakeClocks Clocks;
    TStopWatch Watch{Clocks};
    std::unique_ptr<TWhetstone> Whetstone = TTest::Create<TWhetstone>();
};

// What the memo of each window held when the test freed it.
std::vector<QString> ClosedTexts;

class TKeptStatus : public TfrmStatus {
public:
    // A derived destructor's body runs before the base is destroyed, so the memo can still be
    // read.
    ~TKeptStatus() override { ClosedTexts.push_back(memoStatus->toPlainText()); }
};

TEST_F(TStatusRun, TheWindowShowsTheHeaderThenCompletionAndScore)
{
    // The list outlives the fixture; texts from an earlier repetition would shift the indexes
    // below.
    ClosedTexts.clear();
    SetStatusWindowFactory([]() -> std::unique_ptr<TStatusWindow> { return std::make_unique<TKeptStatus>(); });
    const TFormatSettings saved = DefaultFormatSettings();
    DefaultFormatSettings().ThousandSeparator = "'";

    RunOnce();
    // 11 is a type the window reports as Unknown. The same object runs again, so its run number
    // goes on to 2.
    Whetstone->TestType = static_cast<TTestType>(11);
    RunOnce();
    // Restored before the first ASSERT, which could leave the test with the changed separator
    // still set for others.
    DefaultFormatSettings() = saved;

    const QString header = "Test name: Whetstone\n"
                           "Test description: This is a port of Pardalo's Whetstone test.\n"
                           "Test version: 1.0\n"
                           "Test authors: Orrick, Pardalo\n";
    ASSERT_EQ(ClosedTexts.size(), 2u);
    // Taking exactly the reference time scores 1000, printed with the separator set above.
    EXPECT_EQ(ClosedTexts[0], header + "Test type: FPU\nRun #: 1\nTEST COMPLETE\nScore:  1'000");
    EXPECT_EQ(ClosedTexts[1], header + "Test type: Unknown\nRun #: 2\nTEST COMPLETE\nScore:  1'000");
    EXPECT_EQ(Whetstone->StatusWindow, nullptr);
}

// The installed factory opens a real TfrmStatus, on screen while the test executes.
class TObservedWhetstone : public TWhetstone {
public:
    using TWhetstone::TWhetstone;

    bool WindowShown = false;
    QString TextDuringExecute;

    void Execute() override
    {
        TWhetstone::Execute();
        // Looks after the base's work but before Run closes the window. With another kind of
        // window, or none, both fields keep their defaults and the test fails.
        if (const auto* window = dynamic_cast<const TfrmStatus*>(StatusWindow.get())) {
            WindowShown = window->isVisible();
            TextDuringExecute = window->memoStatus->toPlainText();
        }
    }
};

TEST(InstallStatusWindowFactory, RunsReportInATfrmStatus)
{
    InstallStatusWindowFactory();
    TFakeClocks clocks;
    clocks.Counter = {0, 1};
    TStopWatch watch(clocks);
    auto test = TTest::Create<TObservedWhetstone>();
    test->StopWatch = &watch;
    test->Runs = 0;
    test->StatusPause = 0;

    test->Run();
    SetStatusWindowFactory(nullptr);

    EXPECT_TRUE(test->WindowShown);
    EXPECT_TRUE(test->TextDuringExecute.startsWith("Test name: Whetstone\n"));
    // Ending at the run number shows that the completion and score lines are not there yet.
    EXPECT_TRUE(test->TextDuringExecute.endsWith("\nTest type: FPU\nRun #: 1"));
    EXPECT_EQ(test->StatusWindow, nullptr);
    // topLevelWidgets includes hidden windows, so one that was merely hidden is found too.
    for (const QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<const TfrmStatus*>(widget), nullptr) << "a status window outlived its run";
}

} // namespace
