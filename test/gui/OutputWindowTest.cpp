/*
 * Checks the output window: its look and size, the hidden grid, and the two ways it ends the
 * program. A double click must end the event loop with 0, and Esc must end the whole process,
 * which is tried in a child process.
 */
#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "frontend/uOutput.h"

using namespace vornex;

namespace {

TEST(OutputWindow, IsABlackToolWindowThatStaysHidden)
{
    TfrmOutput window;
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(window.windowTitle(), "TALMO Snapsuite Output Window");
    EXPECT_EQ(window.size(), QSize(993, 696));
    EXPECT_EQ(window.pos(), QPoint(15, 2));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(window.PaintBoxOutput->geometry(), window.rect());
    EXPECT_TRUE(window.sgridTest->isHidden());
    EXPECT_EQ(window.sgridTest->columnCount(), 20);
    EXPECT_EQ(window.sgridTest->rowCount(), 1000);
}

TEST(OutputWindow, DoubleClickOnThePaintBoxEndsTheEventLoop)
{
    TfrmOutput window;
    window.show();
    // Fires once exec() is running; quitting earlier would have no effect. The second timer ends a
    // loop that ignored the click with 1, so the test fails instead of hanging.
    QTimer::singleShot(0, [&] { QTest::mouseDClick(window.PaintBoxOutput, Qt::LeftButton); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(OutputWindow, EscEndsTheProcessAtOnce)
{
    EXPECT_EXIT(
        {
            TfrmOutput window;
            window.show();
            QTest::keyClick(&window, Qt::Key_Escape);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
