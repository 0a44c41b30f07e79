#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include "FakeClocks.h"
#include "WindowControls.h"
#include "burn/Workloads.h"
#include "burn/workloads/FibonacciWorkload.h"
#include "burn/workloads/PiWorkload.h"
#include "burn/workloads/WhetstoneWorkload.h"
#include "chart/ChartImage.h"
#include "chart/TChart.h"
#include "cli/IterationOutput.h"
#include "frontend/LocaleFormat.h"
#include "frontend/ufrmDravel.h"
#include "report/BurnTexts.h"

using namespace vornex;

// The tool against the window itself: the same clock readings must give the same texts,
// title and axes.
namespace {

class TQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        FApplication = std::make_unique<QApplication>(FArgc, FArgv);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override { FApplication.reset(); }

private:
    int FArgc = 1;
    char FName[16] = "test_CliWindow";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApplication;
};

[[maybe_unused]] ::testing::Environment* const QtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

std::string Title(TChart& chart)
{
    return chart.Title().Text().Strings(0).toStdString();
}

QRadioButton* RadioOf(TfrmVornex& window, const TWorkload& workload)
{
    const std::map<std::string_view, const char*> radios{
        {"whetstone", "rbWhetstone"}, {"fibonacci", "rbFib"}, {"pi", "rbPi"}};
    return Control<QRadioButton>(window, radios.at(workload.Name));
}

struct TTitleCase {
    const TWorkload* Workload;
    const char* N;
};

class SameTitle : public ::testing::TestWithParam<TTitleCase> {};

// Picking the workload shows its fixed title; typing another n shows the pattern.
TEST_P(SameTitle, AsTheWindowForTheWorkloadAndN)
{
    TFakeClocks clocks;
    TfrmVornex window(clocks);
    const TWorkload& workload = *GetParam().Workload;
    RadioOf(window, workload)->setChecked(true);
    window.rbWhetstoneClick();
    EXPECT_EQ(ChartTitle(workload, workload.DefaultN, LocaleFormatSettings()),
              Title(*Control<TChart>(window, "chartTestTimes")));
    Control<QComboBox>(window, "cboN")->setEditText(GetParam().N);
    window.cboNChange();
    EXPECT_EQ(ChartTitle(workload, window.N, LocaleFormatSettings()),
              Title(*Control<TChart>(window, "chartTestTimes")));
}

INSTANTIATE_TEST_SUITE_P(Table, SameTitle,
                         ::testing::Values(TTitleCase{&WhetstoneWorkload, "100000"},
                                           TTitleCase{&WhetstoneWorkload, "500"}, TTitleCase{&FibonacciWorkload, "45"},
                                           TTitleCase{&FibonacciWorkload, "7"}, TTitleCase{&PiWorkload, "20000"}));

struct TBurnCase {
    const char* Name;
    std::vector<int64_t> Durations;
};

class SameRun : public ::testing::TestWithParam<TBurnCase> {
protected:
    // Both runs read the counter at the start and stop of every iteration, 1000 counts a second.
    void Script(TFakeClocks& clocks)
    {
        int64_t now = 0;
        for (int64_t duration : GetParam().Durations) {
            clocks.Counter.push_back(now);
            clocks.Counter.push_back(now += duration);
        }
    }

    int32_t Iterations() const { return static_cast<int32_t>(GetParam().Durations.size()); }
};

TEST_P(SameRun, GivesTheWindowsTextsAndAxes)
{
    TFakeClocks windowClocks;
    Script(windowClocks);
    TfrmVornex window(windowClocks);
    Control<QRadioButton>(window, "rbFib")->setChecked(true);
    Control<QComboBox>(window, "cboN")->setEditText("1");
    Control<QComboBox>(window, "cboIterations")->setEditText(QString::number(Iterations()));
    window.cboIterationsChange();
    window.btnBurnClick();

    TFakeClocks clocks;
    Script(clocks);
    TStopWatch watch(clocks);
    TBurnRun burn(watch);
    burn.Begin();
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    TIterationOutput output(out.get(), nullptr, Iterations());
    const TRunRecord run
        = RunWithOutput(burn, {&FibonacciWorkload, 1, Iterations()}, true, output, [] { return false; });
    TChart chart;
    ShowRun(chart, "title", run);

    EXPECT_EQ(SummaryText(run.Statistics, LocaleFormatSettings()),
              (Control<QLineEdit>(window, "edTotalTime")->text() + "\n"
               + Control<QLineEdit>(window, "edBandwidth")->text() + "\n"
               + Control<QLineEdit>(window, "edMinMax")->text() + "\n")
                  .toStdString());
    TChart& shown = *Control<TChart>(window, "chartTestTimes");
    EXPECT_EQ(chart.LeftAxis().Minimum(), shown.LeftAxis().Minimum());
    EXPECT_EQ(chart.LeftAxis().Maximum(), shown.LeftAxis().Maximum());
    EXPECT_EQ(chart.LeftAxis().Increment(), shown.LeftAxis().Increment());
    EXPECT_EQ(chart.BottomAxis().Maximum(), shown.BottomAxis().Maximum());
    ASSERT_EQ(chart.Series1().Count(), shown.Series1().Count());
    for (int i = 0; i < chart.Series1().Count(); ++i) {
        EXPECT_EQ(chart.Series1().XValue(i), shown.Series1().XValue(i));
        EXPECT_EQ(chart.Series1().YValue(i), shown.Series1().YValue(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SameRun,
                         ::testing::Values(TBurnCase{"One", {250}}, TBurnCase{"Rising", {10, 20, 40, 80}},
                                           TBurnCase{"Falling", {80, 40, 20, 10}},
                                           TBurnCase{"AtTheTopAndBelow", {100, 105, 104, 30, 200, 95}}),
                         [](const auto& info) { return info.param.Name; });

} // namespace
