/*
 * Drives the main window through its own controls and checks what the user would see: start
 * values, geometry, tab order, workload titles, typed numbers, keys and chart axes. Each test gets
 * a new window from the fixture, looks controls up by name and mostly sends them clicks and keys
 * through QTest. Error messages go into a list instead of a box, so a test can compare their
 * wording or check that there were none. Tests that depend on focus or shortcuts first make the
 * window active.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "FakeClocks.h"
#include "WindowControls.h"
#include "chart/TChart.h"
#include "frontend/TApplication.h"
#include "frontend/TGauge.h"
#include "frontend/ufrmDravel.h"

using namespace vornex;

namespace {

// googletest builds a new fixture object for each test, so neither the window's state nor the
// collected messages carry over. The window is constructed before SetUp runs, so the list holds
// only messages reported after construction.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda holds this, so it must not stay installed once the fixture is gone. errors is
        // also declared after window and therefore destroyed first; TearDown takes the sink away
        // before either happens.
        SetErrorSink([this](const QString& message) { errors << message; });
    }
    void TearDown() override { SetErrorSink(nullptr); }

    // An ASSERT leaves only the function it stands in. If activation times out, the test is marked
    // as failed, but its body carries on after this call.
    void ShowActive()
    {
        window.show();
        window.activateWindow();
        // Activation arrives as an event some time after the request. Without the wait, setFocus()
        // would not yet deliver focus events.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The user picks the item at index from the closed list, by keyboard.
    static void Choose(QComboBox* combo, int index)
    {
        // setCurrentIndex() does not emit activated(), a key press does. So the item before the
        // wanted one is set silently and Down makes the last step as the user would: for index 5,
        // item 4 is set and Down moves to 5.
        combo->setCurrentIndex(index - 1);
        QTest::keyClick(combo, Qt::Key_Down);
    }

    static void Type(QComboBox* combo, const QString& text)
    {
        // clear() emits no textEdited(), only the keys do, so emptying the field causes no error
        // message of its own. The keys arrive one by one: typing "33" passes through "3".
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), text);
    }

    // Reads the first title line only; StartsWithTheDesignValues checks that there is just one.
    QString Title() { return Control<TChart>(window, "chartTestTimes")->Title().Text().Strings(0); }

    TfrmVornex window;
    QStringList errors;
};

TEST_F(MainWindowTest, StartsWithTheDesignValues)
{
    EXPECT_EQ(window.windowTitle(), "Vornex, Version: 0.50");
    EXPECT_EQ(window.size(), QSize(642, 391));
    // Equal minimum and maximum sizes mean that the user can't resize the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(Control<QRadioButton>(window, "rbWhetstone")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(window, "cboxGraphRealTime")->isChecked());
    EXPECT_FALSE(Control<QPushButton>(window, "btnScale")->isEnabled());
    EXPECT_EQ(Control<QComboBox>(window, "cboIterations")->currentText(), "25");
    EXPECT_EQ(Control<QComboBox>(window, "cboN")->currentText(), "50000");
    EXPECT_EQ(Control<QComboBox>(window, "cboN")->count(), 9);
    EXPECT_EQ(Control<TChart>(window, "chartTestTimes")->Title().Text().Count(), 1);
    EXPECT_EQ(Title(), "Whetstone x 50,000 runs (in seconds) versus Iterations");
    EXPECT_FALSE(Control<TChart>(window, "chartTestTimes")->BottomAxis().AutomaticMaximum());
    // The points of a run are numbered from 0, so 25 iterations end at 24.
    EXPECT_EQ(Control<TChart>(window, "chartTestTimes")->BottomAxis().Maximum(), 24.0);
    EXPECT_EQ(window.IterationCount, 25);
    EXPECT_EQ(Control<QLineEdit>(window, "edBandwidth")->text(), "Avg");
    EXPECT_EQ(Control<QLineEdit>(window, "edMinMax")->text(), "Min/Max");
    EXPECT_EQ(Control<QLineEdit>(window, "edTotalTime")->text(), "Total time");
    EXPECT_TRUE(Control<QLineEdit>(window, "edBandwidth")->isReadOnly());
    EXPECT_FALSE(Control<QLineEdit>(window, "edTotalTime")->isReadOnly());
    EXPECT_EQ(Control<TGauge>(window, "GaugeProgress")->MaxValue(), 100);
    EXPECT_EQ(Control<TGauge>(window, "GaugeProgress")->Progress(), 0);
    EXPECT_EQ(Control<QPushButton>(window, "btnBurn")->geometry(), QRect(8, 7, 49, 25));
    EXPECT_EQ(Control<TChart>(window, "chartTestTimes")->geometry(), QRect(0, 39, 641, 274));
    // The gauge fills the bottom edge over the full width: 374 + 17 = 391, the height of the
    // window.
    EXPECT_EQ(Control<TGauge>(window, "GaugeProgress")->geometry(), QRect(0, 374, 642, 17));
    EXPECT_EQ(Control<QRadioButton>(window, "rbPi")->text(), "Calulate Pi");
    EXPECT_EQ(Control<QPushButton>(window, "BitBtn1")->text(), "E&xit");
}

// The text width depends on the font of the machine that runs the test, so it is measured with the
// label's own metrics instead of being compared with a fixed number.
TEST_F(MainWindowTest, CaptionsFitTheFontInUseWithoutMovingTheControls)
{
    for (QLabel* label : {Control<QLabel>(window, "lblIterations"), Control<QLabel>(window, "lblN")}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    }
    EXPECT_EQ(Control<QLabel>(window, "lblIterations")->pos(), QPoint(65, 12));
    // QRect::right() is x + width - 1. Starting at 65 with the combo box at 113, the label may be
    // up to 48 pixels wide: 65 + 48 - 1 = 112.
    EXPECT_LT(Control<QLabel>(window, "lblIterations")->geometry().right(),
              Control<QComboBox>(window, "cboIterations")->x());
    EXPECT_EQ(Control<QComboBox>(window, "cboIterations")->geometry(), QRect(113, 10, 65, 21));
    EXPECT_EQ(Control<QLabel>(window, "lblN")->pos(), QPoint(484, 15));
    EXPECT_LT(Control<QLabel>(window, "lblN")->geometry().right(), Control<QComboBox>(window, "cboN")->x());
    EXPECT_EQ(Control<QComboBox>(window, "cboN")->geometry(), QRect(499, 10, 65, 21));
}

TEST_F(MainWindowTest, TabOrderFollowsTheDesign)
{
    const QList<QWidget*> order
        = {Control<QPushButton>(window, "btnBurn"),      Control<QLineEdit>(window, "edBandwidth"),
           Control<QLineEdit>(window, "edTotalTime"),    Control<TChart>(window, "chartTestTimes"),
           Control<QComboBox>(window, "cboIterations"),  Control<QCheckBox>(window, "cboxGraphRealTime"),
           Control<QLineEdit>(window, "edMinMax"),       Control<QPushButton>(window, "btnScale"),
           Control<QComboBox>(window, "cboN"),           Control<QRadioButton>(window, "rbFib"),
           Control<QRadioButton>(window, "rbWhetstone"), Control<QRadioButton>(window, "rbPi"),
           Control<QPushButton>(window, "BitBtn1"),      Control<QPushButton>(window, "btnSaveGraph"),
           Control<QPushButton>(window, "btnSaveData"),  Control<QPushButton>(window, "btnPrint")};
    // Each control is compared with the one before it, so the loop starts at 1. The step from the
    // last control back to the first is not checked.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget* next = order[i - 1]->nextInFocusChain();
        // Labels are no tab stops; composite controls chain their own children after themselves.
        while (order[i - 1]->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i]) << i << " " << next->metaObject()->className();
    }
}

// One workload: the radio button that selects it, the length of its N list, the N and title shown
// right after the click, then an item to pick and the title that follows from it.
struct WorkloadCase {
    const char* name;
    const char* radio;
    int itemCount;
    const char* defaultN;
    const char* fixedTitle;
    // Goes to Choose() as an index into the N list, so it has to stay below itemCount.
    int choiceIndex;
    const char* choiceTitle;
};

TEST_F(MainWindowTest, WorkloadsSetTheirNChoicesAndTitles)
{
    // The cases share one window and run in this order. Whetstone is checked at the start, so as
    // the last case its click makes a real change, from Pi back to Whetstone. The two Fibonacci
    // titles differ in spacing as well: one blank before 40, two before 45.
    const WorkloadCase cases[] = {
        {"Fibonacci", "rbFib", 11, "40", "Fibonacci( 40 ) (in seconds) versus Iterations", 5,
         "Fibonacci(  45 ) (in seconds) versus Iterations"},
        {"Pi", "rbPi", 6, "5000", "Calculate Pi to the 5,000 digits (in seconds) versus Iterations", 3,
         "Calculate Pi to the 10,000 digits (in seconds) versus Iterations"},
        {"Whetstone", "rbWhetstone", 9, "50000", "Whetstone x 50,000 runs (in seconds) versus Iterations", 6,
         "Whetstone x 100,000 runs (in seconds) versus Iterations"},
    };
    for (const WorkloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The click fills the N list, so it has to come before the count, the default and the item
        // are looked at.
        QTest::mouseClick(Control<QRadioButton>(window, c.radio), Qt::LeftButton);
        EXPECT_TRUE(Control<QRadioButton>(window, c.radio)->isChecked());
        EXPECT_EQ(Control<QComboBox>(window, "cboN")->count(), c.itemCount);
        EXPECT_EQ(Control<QComboBox>(window, "cboN")->currentText(), c.defaultN);
        EXPECT_EQ(Title(), c.fixedTitle);
        Choose(Control<QComboBox>(window, "cboN"), c.choiceIndex);
        EXPECT_EQ(Title(), c.choiceTitle);
        // N holds the plain number, while the title may show it with thousands separators.
        EXPECT_EQ(window.N, Control<QComboBox>(window, "cboN")->currentText().toInt());
    }
}

TEST_F(MainWindowTest, TypedNIsLimitedToThreeCharactersAndFillsThePattern)
{
    // The fourth key has no effect, so N goes through 5 and 50 and stays at 500. The limit holds
    // for typing only; list items such as 50000 are longer.
    Type(Control<QComboBox>(window, "cboN"), "5000");
    EXPECT_EQ(Control<QComboBox>(window, "cboN")->currentText(), "500");
    EXPECT_EQ(window.N, 500);
    // The number is padded on the left: 500 has two blanks before it, and a single digit, as in
    // the next test, has four.
    EXPECT_EQ(Title(), "Whetstone x  500 runs (in seconds) versus Iterations");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, ABadNIsReportedAndChangesNothing)
{
    // Typing leaves N at 12. The first Backspace leaves "1", which is valid and sets N to 1; the
    // second leaves nothing, which gives the first message. "x" and "x " give the other two, and N
    // stays at 1 throughout.
    Type(Control<QComboBox>(window, "cboN"), "12");
    QTest::keyClick(Control<QComboBox>(window, "cboN")->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(Control<QComboBox>(window, "cboN")->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(Control<QComboBox>(window, "cboN")->lineEdit(), "x");
    QTest::keyClicks(Control<QComboBox>(window, "cboN")->lineEdit(), " ");
    EXPECT_EQ(errors,
              QStringList({"'' is not a valid integer value", "'x' is not a valid integer value",
                           "'x ' is not a valid integer value"}));
    EXPECT_EQ(window.N, 1);
    EXPECT_EQ(Title(), "Whetstone x    1 runs (in seconds) versus Iterations");
}

TEST_F(MainWindowTest, IterationCountMovesTheBottomAxis)
{
    // The axis ends at the count minus one, so 49 shows that item 5 stands for 50 iterations.
    Choose(Control<QComboBox>(window, "cboIterations"), 5);
    EXPECT_EQ(Control<TChart>(window, "chartTestTimes")->BottomAxis().Maximum(), 49.0);
    Type(Control<QComboBox>(window, "cboIterations"), "7");
    EXPECT_EQ(window.IterationCount, 7);
    EXPECT_EQ(Control<TChart>(window, "chartTestTimes")->BottomAxis().Maximum(), 6.0);
    // A text that is no number is reported and leaves both the count and the axis as they were, at
    // 7 and 7 - 1 = 6.
    Type(Control<QComboBox>(window, "cboIterations"), "x");
    EXPECT_EQ(errors, QStringList{"'x' is not a valid integer value"});
    EXPECT_EQ(window.IterationCount, 7);
    EXPECT_EQ(Control<TChart>(window, "chartTestTimes")->BottomAxis().Maximum(), 6.0);
}

TEST_F(MainWindowTest, FocusLeavingARadioButtonRefillsTheNChoices)
{
    ShowActive();
    QTest::mouseClick(Control<QRadioButton>(window, "rbFib"), Qt::LeftButton);
    Type(Control<QComboBox>(window, "cboN"), "33");
    EXPECT_EQ(window.N, 33);
    // The refill hangs on the radio button losing focus, so it must have the focus first. QTest
    // sends keys straight to the line edit, without moving the focus there.
    Control<QRadioButton>(window, "rbFib")->setFocus(Qt::TabFocusReason);
    Control<QPushButton>(window, "btnBurn")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Control<QComboBox>(window, "cboN")->currentText(), "40");
    EXPECT_EQ(Title(), "Fibonacci( 40 ) (in seconds) versus Iterations");
    // N keeps the last value typed until the next change or burn.
    EXPECT_EQ(window.N, 33);
}

TEST_F(MainWindowTest, EnterPressesBurn)
{
    ShowActive();
    // setChecked() and setEditText() are not user input, so this also shows that a burn reads the
    // controls itself instead of relying on earlier edit handlers.
    Control<QRadioButton>(window, "rbFib")->setChecked(true);
    Control<QComboBox>(window, "cboN")->setEditText("5");
    Control<QComboBox>(window, "cboIterations")->setEditText("3");
    Control<QComboBox>(window, "cboIterations")->lineEdit()->setFocus();
    QTest::keyClick(Control<QComboBox>(window, "cboIterations")->lineEdit(), Qt::Key_Return);
    // Looked at directly after the key, without waiting: the run has to be complete when the key
    // event returns. Three iterations give three points.
    EXPECT_EQ(window.Series1->Count(), 3);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, EscWithAControlFocusedPressesExit)
{
    ShowActive();
    // The key goes to a child control here. The window is then merely hidden, unlike in the next
    // test, where the window itself has the focus and the process ends.
    Control<QComboBox>(window, "cboN")->lineEdit()->setFocus();
    QTest::keyClick(Control<QComboBox>(window, "cboN")->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, EscOnTheWindowItselfEndsTheProcessAtOnce)
{
    // The statement runs in a child process, so the test program survives the exit. If the
    // statement returned without ending the process, the test would fail.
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
    Control<QRadioButton>(window, "rbFib")->setChecked(true);
    Control<QComboBox>(window, "cboN")->setEditText("5");
    Control<QComboBox>(window, "cboIterations")->setEditText("5");
    window.btnBurnClick();
    // A reference to the live axis, so each check below sees the state after the latest click.
    TChartAxis& axis = Control<TChart>(window, "chartTestTimes")->LeftAxis();
    ASSERT_FALSE(axis.Automatic());
    QTest::mouseClick(Control<QPushButton>(window, "btnScale"), Qt::LeftButton);
    EXPECT_TRUE(axis.Automatic());
    // Kept from before the second click, to show that leaving automatic mode freezes the fitted
    // maximum and sets only the minimum to 0.
    const double fittedMaximum = axis.Maximum();
    EXPECT_EQ(fittedMaximum, window.Series1->MaxYValue());
    QTest::mouseClick(Control<QPushButton>(window, "btnScale"), Qt::LeftButton);
    EXPECT_FALSE(axis.Automatic());
    EXPECT_EQ(axis.Minimum(), 0.0);
    EXPECT_EQ(axis.Maximum(), fittedMaximum);
}

TEST_F(MainWindowTest, ACountBelowOneAfterARunIsRefusedByTheAxis)
{
    Control<QRadioButton>(window, "rbFib")->setChecked(true);
    Control<QComboBox>(window, "cboN")->setEditText("5");
    window.btnBurnClick();
    // A count of 0 asks for an axis maximum of 0 - 1 = -1, which is refused.
    Type(Control<QComboBox>(window, "cboIterations"), "0");
    // value(0) gives an empty string when the list is empty, so a missing message fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(errors.value(0), "Axis Maximum Value must be >= Minimum");
    // The count is taken over although the axis refuses its new maximum.
    EXPECT_EQ(window.IterationCount, 0);
    EXPECT_FALSE(Control<TChart>(window, "chartTestTimes")->BottomAxis().AutomaticMaximum());
}

} // namespace
