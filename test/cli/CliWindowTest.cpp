/*
 * Sets the window and the command-line code side by side in one process and compares what each
 * gives. SameTitle compares chart titles, SameRun feeds both sides the same scripted counter and
 * compares texts, axes and points, and SameEngineRun lets each do a run of its own and compares
 * the saved JSON. Expected values come from the tool's functions rather than from literals.
 * Widgets need a live QApplication, so a global environment creates it before the first test and
 * drops it after the last.
 */
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

#include "CliTestSupport.h"
#include "FakeClocks.h"
#include "Json.h"
#include "SaveTestSupport.h"
#include "WindowControls.h"
#include "burn/Workloads.h"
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
        // A platform chosen by the caller is kept. This must come before the QApplication is
        // constructed, because Qt picks its platform plugin there.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        FApplication = std::make_unique<QApplication>(FArgc, FArgv);
        // German writes 1.234,5 where C writes 1,234.5, so a side that formatted with fixed
        // separators would give a different text.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override { FApplication.reset(); }

private:
    // QApplication keeps using argc and argv, so they are members rather than locals of SetUp.
    // Declared before FApplication, they also outlive it.
    int FArgc = 1;
    char FName[16] = "test_CliWindow";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApplication;
};

// The initializer registers the environment before main starts; the variable itself serves nothing
// else. GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const QtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

std::string Title(TChart& chart)
{
    return chart.Title().Text().Strings(0).toStdString();
}

QRadioButton* RadioOf(TfrmVornex& window, const TWorkload& workload)
{
    // at() throws std::out_of_range for a workload without an entry, so a new title case with
    // another workload needs its button here.
    const std::map<std::string_view, const char*> radios{
        {"whetstone", "rbWhetstone"}, {"fibonacci", "rbFib"}, {"pi", "rbPi"}};
    return Control<QRadioButton>(window, radios.at(workload.Name));
}

struct TTitleCase {
    const TWorkload* Workload;
    // Kept as text because it is typed into the edit field of cboN.
    const char* N;
};

class SameTitle : public ::testing::TestWithParam<TTitleCase> {};

// Picking the workload shows its fixed title; typing another n shows the pattern.
TEST_P(SameTitle, AsTheWindowForTheWorkloadAndN)
{
    TFakeClocks clocks;
    TfrmVornex window(clocks);
    const TWorkload& workload = *GetParam().Workload;
    // setChecked does not emit clicked(), so the handler is called by hand; the same handler is
    // used whichever of the three buttons is checked.
    RadioOf(window, workload)->setChecked(true);
    window.rbWhetstoneClick();
    EXPECT_EQ(ChartTitle(workload, workload.DefaultN, LocaleFormatSettings()),
              Title(*Control<TChart>(window, "chartTestTimes")));
    Control<QComboBox>(window, "cboN")->setEditText(GetParam().N);
    window.cboNChange();
    // The expected title is built from the number the window holds after the change, not from the
    // typed text.
    EXPECT_EQ(ChartTitle(workload, window.N, LocaleFormatSettings()),
              Title(*Control<TChart>(window, "chartTestTimes")));
}

INSTANTIATE_TEST_SUITE_P(Table, SameTitle,
                         ::testing::Values(TTitleCase{&RegisteredWorkload("whetstone"), "100000"},
                                           TTitleCase{&RegisteredWorkload("whetstone"), "500"},
                                           TTitleCase{&RegisteredWorkload("fibonacci"), "45"},
                                           TTitleCase{&RegisteredWorkload("fibonacci"), "7"},
                                           TTitleCase{&RegisteredWorkload("pi"), "20000"}));

struct TBurnCase {
    const char* Name;
    std::vector<int64_t> Durations;
};

class SameRun : public ::testing::TestWithParam<TBurnCase> {
protected:
    // Both runs read the counter at the start and stop of every iteration, 1000 counts a second.
    void Script(TFakeClocks& clocks)
    {
        // Each iteration starts at the count where the last one stopped: durations 10 and 20 give
        // the readings 0, 10, 10, 30, which are 0.01 s and 0.02 s.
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
    // With n at 1 the work is trivial; the times come from the script, not from the computation.
    Control<QComboBox>(window, "cboN")->setEditText("1");
    Control<QComboBox>(window, "cboIterations")->setEditText(QString::number(Iterations()));
    window.cboIterationsChange();
    // The fields and the chart are read below without waiting, so the run has to be complete when
    // this returns.
    window.btnBurnClick();

    // The second run gets its own clocks with the same script, so the two runs share no clock
    // state.
    TFakeClocks clocks;
    Script(clocks);
    TStopWatch watch(clocks);
    TBurnRun burn(watch);
    burn.Begin();
    // Declared before the stream that writes to it, so the file is closed only after the stream
    // and the output are gone.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    TOutputStream stream(out.get());
    TIterationOutput output(stream, nullptr, Iterations());
    const TRunRecord run
        = RunWithOutput(burn, {&RegisteredWorkload("fibonacci"), 1, Iterations()}, true, output, [] { return false; });
    TChart chart;
    ShowRun(chart, "title", run);

    // SummaryText ends each of its three lines with a newline, so the window's fields are joined
    // in the same order and form.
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
    // The loop indexes both series by one count, so a difference has to end the test here.
    ASSERT_EQ(chart.Series1().Count(), shown.Series1().Count());
    for (int i = 0; i < chart.Series1().Count(); ++i) {
        EXPECT_EQ(chart.Series1().XValue(i), shown.Series1().XValue(i));
        EXPECT_EQ(chart.Series1().YValue(i), shown.Series1().YValue(i));
    }
}

// Rising sets a new largest time at every iteration and Falling a new smallest. The last case
// mixes them: 105 just passes 100, 30 is a new smallest, then 200 a new largest.
INSTANTIATE_TEST_SUITE_P(Table, SameRun,
                         ::testing::Values(TBurnCase{"One", {250}}, TBurnCase{"Rising", {10, 20, 40, 80}},
                                           TBurnCase{"Falling", {80, 40, 20, 10}},
                                           TBurnCase{"AtTheTopAndBelow", {100, 105, 104, 30, 200, 95}}),
                         [](const auto& info) { return info.param.Name; });

// Figures that come from the times themselves; the two runs time different iterations.
bool TimeDerived(const std::string& key)
{
    // These depend on measured times although their names lack the suffixes below. Such a field
    // left out of the set would be compared by value and differ from run to run.
    static const std::set<std::string> keys{"stability_pct",   "cv",      "outliers",  "preempted",
                                            "timer_dominates", "verdict", "throughput"};
    return key.ends_with("_s") || key.ends_with("_ns") || keys.contains(key);
}

// Every field of one is in the other with the same value; a time-derived one with the same type.
void ExpectSameFields(const TJson& tool, const TJson& window, const std::string& path)
{
    // The std::string makes this compare characters, not the addresses of two C strings. A failed
    // ASSERT leaves only this call, so the caller goes on with the next field.
    ASSERT_EQ(tool.type_name(), std::string(window.type_name())) << path;
    if (tool.is_object()) {
        for (const auto& [key, value] : tool.items())
            EXPECT_TRUE(window.contains(key)) << path << "." << key << " missing from the window's file";
        for (const auto& [key, value] : window.items()) {
            // Stops here because tool is const, and its operator[] below needs the key to exist.
            ASSERT_TRUE(tool.contains(key)) << path << "." << key << " missing from the tool's file";
            // Whether a CPU lags its peers depends on what else the machine ran meanwhile.
            if (key == "slow") {
                // One file may hold null and the other an object, so the two are not compared with
                // each other.
                EXPECT_TRUE(value.is_null() || value.is_object()) << path << ".slow";
                continue;
            }
            // Only single values stop at the type; a time-derived array or object is still
            // descended into, so its shape is checked.
            if (TimeDerived(key) && !value.is_array() && !value.is_object())
                EXPECT_EQ(tool[key].type_name(), std::string(value.type_name())) << path << "." << key;
            else
                ExpectSameFields(tool[key], value, path + "." + key);
        }
    } else if (tool.is_array()) {
        ASSERT_EQ(tool.size(), window.size()) << path;
        // An array whose own name ends in _s holds measured times, so only its length is compared.
        for (size_t i = 0; i < tool.size(); ++i)
            if (!path.ends_with("_s"))
                ExpectSameFields(tool[i], window[i], path + "[" + std::to_string(i) + "]");
    } else {
        EXPECT_EQ(tool, window) << path;
    }
}

class SameEngineRun : public SaveWindowTest {};

// One burn session serves both: the same run chosen in the window and on the command line is
// saved field for field alike.
TEST_F(SameEngineRun, SavesTheToolsJson)
{
    QComboBox* cpus = Control<QComboBox>(window, "cboCpus");
    // The entry is found by its stored data, not its position or label; it has to select the same
    // CPUs as "--cpus all" below.
    cpus->setCurrentIndex(cpus->findData(-2));
    Control<QRadioButton>(window, "rbFib")->setChecked(true);
    Control<QComboBox>(window, "cboN")->setEditText("18");
    Control<QComboBox>(window, "cboIterations")->setEditText("4");
    window.btnBurnClick();
    // qWaitFor keeps processing events while it waits, so the window can go on working; it gives
    // up after two minutes.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window.EngineRunning(); }, 120000));
    Answer(PathOf("window.json"));
    window.btnSaveJsonClick();

    const std::string toolJson = PathOf("tool.json").toStdString();
    // Starts only once the window's engine has stopped, so the two runs do not compete for the
    // CPUs. The arguments must repeat the choices made in the window above.
    const TResult tool
        = RunTool({"--cpus", "all", "--workload", "fibonacci", "--n", "18", "--iterations", "4", "--json", toolJson});
    ASSERT_EQ(tool.ExitCode, 0) << tool.Err;
    ExpectSameFields(ParseJson(Contents(PathOf("tool.json")).toStdString()),
                     ParseJson(Contents(PathOf("window.json")).toStdString()), "");
}

} // namespace
