#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "FakeClocks.h"
#include "chart/TChart.h"
#include "frontend/TApplication.h"
#include "frontend/TGauge.h"
#include "frontend/ufrmDravel.h"

using namespace vornex;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetErrorSink([this](const QString& message) { errors << message; });
    }
    void TearDown() override { SetErrorSink(nullptr); }

    void ShowActive()
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The user picks the item at index from the closed list, by keyboard.
    static void Choose(QComboBox* combo, int index)
    {
        combo->setCurrentIndex(index - 1);
        QTest::keyClick(combo, Qt::Key_Down);
    }

    static void Type(QComboBox* combo, const QString& text)
    {
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), text);
    }

    QString Title() { return window.chartTestTimes->Title().Text().Strings(0); }

    TfrmVornex window;
    QStringList errors;
};

TEST_F(MainWindowTest, StartsWithTheDesignValues)
{
    EXPECT_EQ(window.windowTitle(), "Vornex, Version: 0.50");
    EXPECT_EQ(window.size(), QSize(642, 391));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.rbWhetstone->isChecked());
    EXPECT_TRUE(window.cboxGraphRealTime->isChecked());
    EXPECT_FALSE(window.btnScale->isEnabled());
    EXPECT_EQ(window.cboIterations->currentText(), "25");
    EXPECT_EQ(window.cboN->currentText(), "50000");
    EXPECT_EQ(window.cboN->count(), 9);
    EXPECT_EQ(window.chartTestTimes->Title().Text().Count(), 1);
    EXPECT_EQ(Title(), "Whetstone x 50,000 runs (in seconds) versus Iterations");
    EXPECT_FALSE(window.chartTestTimes->BottomAxis().AutomaticMaximum());
    EXPECT_EQ(window.chartTestTimes->BottomAxis().Maximum(), 24.0);
    EXPECT_EQ(window.IterationCount, 25);
    EXPECT_EQ(window.edBandwidth->text(), "Avg");
    EXPECT_EQ(window.edMinMax->text(), "Min/Max");
    EXPECT_EQ(window.edTotalTime->text(), "Total time");
    EXPECT_TRUE(window.edBandwidth->isReadOnly());
    EXPECT_FALSE(window.edTotalTime->isReadOnly());
    EXPECT_EQ(window.GaugeProgress->MaxValue(), 100);
    EXPECT_EQ(window.GaugeProgress->Progress(), 0);
    EXPECT_EQ(window.btnBurn->geometry(), QRect(8, 7, 49, 25));
    EXPECT_EQ(window.chartTestTimes->geometry(), QRect(0, 39, 641, 274));
    EXPECT_EQ(window.GaugeProgress->geometry(), QRect(0, 374, 642, 17));
    EXPECT_EQ(window.rbPi->text(), "Calulate Pi");
    EXPECT_EQ(window.BitBtn1->text(), "E&xit");
}

TEST_F(MainWindowTest, CaptionsFitTheFontInUseWithoutMovingTheControls)
{
    for (QLabel* label : {window.lblIterations, window.lblN}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    }
    EXPECT_EQ(window.lblIterations->pos(), QPoint(65, 12));
    EXPECT_LT(window.lblIterations->geometry().right(), window.cboIterations->x());
    EXPECT_EQ(window.cboIterations->geometry(), QRect(113, 10, 65, 21));
    EXPECT_EQ(window.lblN->pos(), QPoint(484, 15));
    EXPECT_LT(window.lblN->geometry().right(), window.cboN->x());
    EXPECT_EQ(window.cboN->geometry(), QRect(499, 10, 65, 21));
}

TEST_F(MainWindowTest, TabOrderFollowsTheDesign)
{
    const QList<QWidget*> order = {
        window.btnBurn,           window.edBandwidth, window.edTotalTime, window.chartTestTimes, window.cboIterations,
        window.cboxGraphRealTime, window.edMinMax,    window.btnScale,    window.cboN,           window.rbFib,
        window.rbWhetstone,       window.rbPi,        window.BitBtn1,     window.btnSaveGraph,   window.btnSaveData,
        window.btnPrint};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget* next = order[i - 1]->nextInFocusChain();
        // Labels are no tab stops; composite controls chain their own children after themselves.
        while (order[i - 1]->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i]) << i << " " << next->metaObject()->className();
    }
}

struct WorkloadCase {
    const char* name;
    QRadioButton* TfrmVornex::*radio;
    int itemCount;
    const char* defaultN;
    const char* fixedTitle;
    int choiceIndex;
    const char* choiceTitle;
};

TEST_F(MainWindowTest, WorkloadsSetTheirNChoicesAndTitles)
{
    const WorkloadCase cases[] = {
        {"Fibonacci", &TfrmVornex::rbFib, 11, "40", "Fibonacci( 40 ) (in seconds) versus Iterations", 5,
         "Fibonacci(  45 ) (in seconds) versus Iterations"},
        {"Pi", &TfrmVornex::rbPi, 6, "5000", "Calculate Pi to the 5,000 digits (in seconds) versus Iterations", 3,
         "Calculate Pi to the 10,000 digits (in seconds) versus Iterations"},
        {"Whetstone", &TfrmVornex::rbWhetstone, 9, "50000", "Whetstone x 50,000 runs (in seconds) versus Iterations", 6,
         "Whetstone x 100,000 runs (in seconds) versus Iterations"},
    };
    for (const WorkloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(window.*c.radio, Qt::LeftButton);
        EXPECT_TRUE((window.*c.radio)->isChecked());
        EXPECT_EQ(window.cboN->count(), c.itemCount);
        EXPECT_EQ(window.cboN->currentText(), c.defaultN);
        EXPECT_EQ(Title(), c.fixedTitle);
        Choose(window.cboN, c.choiceIndex);
        EXPECT_EQ(Title(), c.choiceTitle);
        EXPECT_EQ(window.N, window.cboN->currentText().toInt());
    }
}

TEST_F(MainWindowTest, TypedNIsLimitedToThreeCharactersAndFillsThePattern)
{
    Type(window.cboN, "5000");
    EXPECT_EQ(window.cboN->currentText(), "500");
    EXPECT_EQ(window.N, 500);
    EXPECT_EQ(Title(), "Whetstone x  500 runs (in seconds) versus Iterations");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, ABadNIsReportedAndChangesNothing)
{
    Type(window.cboN, "12");
    QTest::keyClick(window.cboN->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(window.cboN->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(window.cboN->lineEdit(), "x");
    QTest::keyClicks(window.cboN->lineEdit(), " ");
    EXPECT_EQ(errors,
              QStringList({"'' is not a valid integer value", "'x' is not a valid integer value",
                           "'x ' is not a valid integer value"}));
    EXPECT_EQ(window.N, 1);
    EXPECT_EQ(Title(), "Whetstone x    1 runs (in seconds) versus Iterations");
}

TEST_F(MainWindowTest, IterationCountMovesTheBottomAxis)
{
    Choose(window.cboIterations, 5);
    EXPECT_EQ(window.chartTestTimes->BottomAxis().Maximum(), 49.0);
    Type(window.cboIterations, "7");
    EXPECT_EQ(window.IterationCount, 7);
    EXPECT_EQ(window.chartTestTimes->BottomAxis().Maximum(), 6.0);
    Type(window.cboIterations, "x");
    EXPECT_EQ(errors, QStringList{"'x' is not a valid integer value"});
    EXPECT_EQ(window.IterationCount, 7);
    EXPECT_EQ(window.chartTestTimes->BottomAxis().Maximum(), 6.0);
}

TEST_F(MainWindowTest, FocusLeavingARadioButtonRefillsTheNChoices)
{
    ShowActive();
    QTest::mouseClick(window.rbFib, Qt::LeftButton);
    Type(window.cboN, "33");
    EXPECT_EQ(window.N, 33);
    window.rbFib->setFocus(Qt::TabFocusReason);
    window.btnBurn->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(window.cboN->currentText(), "40");
    EXPECT_EQ(Title(), "Fibonacci( 40 ) (in seconds) versus Iterations");
    // N keeps the last value typed until the next change or burn.
    EXPECT_EQ(window.N, 33);
}

TEST_F(MainWindowTest, EnterPressesBurn)
{
    ShowActive();
    window.rbFib->setChecked(true);
    window.cboN->setEditText("5");
    window.cboIterations->setEditText("3");
    window.cboIterations->lineEdit()->setFocus();
    QTest::keyClick(window.cboIterations->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(window.Series1->Count(), 3);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, EscWithAControlFocusedPressesExit)
{
    ShowActive();
    window.cboN->lineEdit()->setFocus();
    QTest::keyClick(window.cboN->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, EscOnTheWindowItselfEndsTheProcessAtOnce)
{
    EXPECT_EXIT(
        {
            window.show();
            window.setFocus();
            QTest::keyClick(&window, Qt::Key_Escape);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MainWindowTest, ScaleSwitchesToAutomaticAndBackToAFixedRangeFromZero)
{
    window.rbFib->setChecked(true);
    window.cboN->setEditText("5");
    window.cboIterations->setEditText("5");
    window.btnBurnClick();
    TChartAxis& axis = window.chartTestTimes->LeftAxis();
    ASSERT_FALSE(axis.Automatic());
    QTest::mouseClick(window.btnScale, Qt::LeftButton);
    EXPECT_TRUE(axis.Automatic());
    const double fittedMaximum = axis.Maximum();
    EXPECT_EQ(fittedMaximum, window.Series1->MaxYValue());
    QTest::mouseClick(window.btnScale, Qt::LeftButton);
    EXPECT_FALSE(axis.Automatic());
    EXPECT_EQ(axis.Minimum(), 0.0);
    EXPECT_EQ(axis.Maximum(), fittedMaximum);
}

TEST_F(MainWindowTest, ACountBelowOneAfterARunIsRefusedByTheAxis)
{
    window.rbFib->setChecked(true);
    window.cboN->setEditText("5");
    window.btnBurnClick();
    Type(window.cboIterations, "0");
    EXPECT_EQ(errors.value(0), "Axis Maximum Value must be >= Minimum");
    EXPECT_EQ(window.IterationCount, 0);
    EXPECT_FALSE(window.chartTestTimes->BottomAxis().AutomaticMaximum());
}

} // namespace
