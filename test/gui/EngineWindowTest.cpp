// The window burning on the engine: the CPU choice, a line per CPU, Stop and Esc keeping what
// was measured, wrong results on screen, the verdict and the saves; and the thread mode as it was.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>

#include "Json.h"
#include "SaveTestSupport.h"
#include "WindowControls.h"
#include "burn/RunStatistics.h"
#include "burn/Workloads.h"
#include "chart/TChart.h"
#include "frontend/CpuTableModel.h"
#include "frontend/RunLength.h"
#include "frontend/TGauge.h"
#include "platform/Cpus.h"
#include "report/BurnTexts.h"
#include "report/DataFile.h"

using namespace vornex;

namespace {

constexpr int RunDeadlineMs = 120000;
constexpr int EveryCpu = -2;
constexpr int OneCpuAtATime = -3;

class EngineWindowTest : public SaveWindowTest {
protected:
    void Choose(int cpuChoice)
    {
        QComboBox* cpus = Control<QComboBox>(window, "cboCpus");
        const int index = cpus->findData(cpuChoice);
        ASSERT_GE(index, 0) << cpuChoice;
        cpus->setCurrentIndex(index);
    }

    void Set(const char* workload, const char* n, const char* iterations)
    {
        Control<QRadioButton>(window, workload)->setChecked(true);
        Control<QComboBox>(window, "cboN")->setEditText(n);
        Control<QComboBox>(window, "cboIterations")->setEditText(iterations);
    }

    void Start() { Control<QPushButton>(window, "btnBurn")->click(); }

    void SetLength(const char* length, const char* time, const char* unit)
    {
        Control<QComboBox>(window, "cboLength")->setCurrentText(length);
        Control<QLineEdit>(window, "edLength")->setText(time);
        Control<QComboBox>(window, "cboLengthUnit")->setCurrentText(unit);
    }

    void WaitForTheEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window.EngineRunning(); }, RunDeadlineMs));
    }

    TCpuPlot& Cpus() { return *Control<TChart>(window, "chartTestTimes")->Cpus(); }

    QString Verdict() { return Control<QLabel>(window, "lblVerdict")->text(); }

    QString Cell(int row, int column)
    {
        const QAbstractItemModel& model = *Control<QTableView>(window, "tblCpus")->model();
        return model.data(model.index(row, column)).toString();
    }

    // The figure a cell sorts by: empty where there is none.
    QVariant Figure(int row, int column)
    {
        const QAbstractItemModel& model = *Control<QTableView>(window, "tblCpus")->model();
        return model.data(model.index(row, column), Qt::UserRole);
    }

    QStringList ListedErrors()
    {
        QStringList lines;
        const QListWidget* list = Control<QListWidget>(window, "lstErrors");
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }

    // The run's JSON as the window saves it.
    TJson SavedJson()
    {
        Answer(PathOf("run.json"));
        Control<QPushButton>(window, "btnSaveJson")->click();
        return ParseJson(Contents(PathOf("run.json")).toStdString());
    }

    QByteArray SavedData()
    {
        Answer(PathOf("run.txt"));
        Control<QPushButton>(window, "btnSaveData")->click();
        return Contents(PathOf("run.txt"));
    }

    static std::vector<std::vector<double>> TimesOf(const TJson& json)
    {
        std::vector<std::vector<double>> times;
        for (const TJson& cpu : json["cpus"])
            times.push_back(cpu["times_s"].get<std::vector<double>>());
        return times;
    }

    bool Enabled(const char* name) { return Control<QWidget>(window, name)->isEnabled(); }

    // Burn is refused with `message` alone, before any worker starts, and the window is left as it was.
    void ExpectBurnRefused(const char* message)
    {
        errors.clear();
        Guarded([this] { window.btnBurnClick(); });
        EXPECT_EQ(errors, QStringList{message});
        EXPECT_FALSE(window.EngineRunning());
        EXPECT_TRUE(Enabled("btnBurn"));
        EXPECT_FALSE(Enabled("btnStop"));
        EXPECT_EQ(Control<QLineEdit>(window, "edBandwidth")->text(), "Avg");
    }

    // No column of the table cut, none beyond its edge.
    void ExpectEveryColumnWhole()
    {
        const QTableView* table = Control<QTableView>(window, "tblCpus");
        EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width());
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            if (!table->isColumnHidden(column)) {
                EXPECT_GE(table->columnWidth(column), table->horizontalHeader()->sectionSizeHint(column)) << column;
            }
        }
    }
};

TEST_F(EngineWindowTest, StartsInTheThreadModeAtTheDesignSize)
{
    EXPECT_EQ(Control<QComboBox>(window, "cboCpus")->currentText(), "This thread");
    EXPECT_EQ(Control<QComboBox>(window, "cboCpus")->currentIndex(), 0);
    EXPECT_FALSE(Enabled("btnStop"));
    EXPECT_EQ(window.size(), QSize(642, 391));
    for (const char* name : {"lblVerdict", "tblCpus", "lblSensors", "lstErrors", "btnSaveJson", "cboxSensors"})
        EXPECT_FALSE(Control<QWidget>(window, name)->isVisibleTo(&window)) << name;
    // The new controls fill the gap in the bottom row, clear of every control of the design.
    const QStringList added = {"lblCpus", "cboCpus", "btnStop"};
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (added.contains(control->objectName()) || !control->isVisibleTo(&window))
            continue;
        for (const QString& name : added)
            EXPECT_FALSE(
                Control<QWidget>(window, name.toLatin1().constData())->geometry().intersects(control->geometry()))
                << name.toStdString() << " overlaps " << control->objectName().toStdString();
    }
    // The caption whole, and as far from Print as Print is from Save Data.
    const QLabel* caption = Control<QLabel>(window, "lblCpus");
    EXPECT_LE(caption->fontMetrics().horizontalAdvance("CPUs:"), caption->width());
    const int designGap
        = Control<QWidget>(window, "btnPrint")->x() - Control<QWidget>(window, "btnSaveData")->geometry().right();
    EXPECT_GE(caption->x() - Control<QWidget>(window, "btnPrint")->geometry().right(), designGap);
    EXPECT_LT(caption->geometry().right(), Control<QWidget>(window, "cboCpus")->x());
}

TEST_F(EngineWindowTest, AnEngineChoiceGrowsTheWindowWithoutMovingAControl)
{
    std::map<QString, QRect> before;
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        before[control->objectName()] = control->geometry();
    Choose(EveryCpu);
    EXPECT_GT(window.width(), 642);
    EXPECT_EQ(window.height(), 391);
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_EQ(control->geometry(), before[control->objectName()]) << control->objectName().toStdString();
    for (const char* name : {"lblVerdict", "tblCpus", "lblSensors", "lstErrors", "btnSaveJson", "cboxSensors"}) {
        EXPECT_TRUE(Control<QWidget>(window, name)->isVisibleTo(&window)) << name;
        EXPECT_TRUE(window.rect().contains(Control<QWidget>(window, name)->geometry())) << name;
    }
    Choose(-1);
    EXPECT_EQ(window.size(), QSize(642, 391));
}

struct TChoiceCase {
    const char* Name;
    int Choice;
    bool OneAtATime;
};

// Every choice but the first burns on the engine: a line and a table row per CPU, every
// iteration plotted, the figures over all CPUs, a verdict, and saves that agree with each other.
TEST_F(EngineWindowTest, EachCpuChoiceBurnsItsCpusWithALineEach)
{
    const std::vector<int> allowed = AllowedCpus();
    const TChoiceCase cases[] = {
        {"every CPU", EveryCpu, false},
        {"one CPU at a time", OneCpuAtATime, true},
        {"the last CPU alone", allowed.back(), false},
    };
    for (const TChoiceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<int> cpus = c.Choice >= 0 ? std::vector<int>{c.Choice} : allowed;
        Choose(c.Choice);
        Set("rbFib", "20", "40");
        Start();
        EXPECT_FALSE(Enabled("btnBurn"));
        EXPECT_FALSE(Enabled("cboLength"));
        EXPECT_TRUE(Enabled("btnStop"));
        WaitForTheEnd();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        ASSERT_EQ(Cpus().CpuCount(), cpus.size());
        for (size_t i = 0; i < cpus.size(); ++i) {
            EXPECT_EQ(Cpus().Shown(i), 40) << i;
            EXPECT_EQ(Cpus().LegendText(i), QStringLiteral("CPU %1").arg(cpus[i]));
            EXPECT_EQ(Cell(static_cast<int>(i), 0), QString::number(cpus[i]));
            EXPECT_EQ(Cell(static_cast<int>(i), 1), "40");
            EXPECT_FALSE(Cell(static_cast<int>(i), 4).isEmpty()) << "the median once the run is over";
            EXPECT_GT(Figure(static_cast<int>(i), TCpuTableModel::ColThroughput).toDouble(), 0.0) << i;
        }
        const QAbstractItemModel& table = *Control<QTableView>(window, "tblCpus")->model();
        EXPECT_EQ(table.headerData(TCpuTableModel::ColThroughput, Qt::Horizontal).toString(), "Mcalls/s");
        EXPECT_TRUE(Verdict().startsWith("Verdict: PASS") || Verdict().startsWith("Verdict: UNSTABLE"))
            << Verdict().toStdString();
        EXPECT_TRUE(ListedErrors().isEmpty());
        EXPECT_EQ(Control<TGauge>(window, "GaugeProgress")->PercentDone(), 100);
        for (const char* name : {"btnBurn", "btnScale", "btnSaveGraph", "btnSaveData", "btnPrint", "btnSaveJson",
                                 "cboCpus", "cboN", "rbFib", "cboLength"})
            EXPECT_TRUE(Enabled(name)) << name;
        EXPECT_FALSE(Enabled("btnStop"));
        ExpectEveryColumnWhole();

        const TJson json = SavedJson();
        EXPECT_EQ(json["format"], "vornex-cli-run");
        EXPECT_EQ(json["schema_version"], 2);
        EXPECT_EQ(json["settings"]["workload"], "fibonacci");
        EXPECT_EQ(json["settings"]["n"], 20);
        EXPECT_EQ(json["settings"]["iterations"], 40);
        EXPECT_EQ(json["settings"]["one_at_a_time"], c.OneAtATime);
        EXPECT_EQ(json["verdict"], Verdict().mid(9, json["verdict"].get<std::string>().size()).toStdString());
        ASSERT_EQ(json["cpus"].size(), cpus.size());
        for (size_t i = 0; i < cpus.size(); ++i)
            EXPECT_EQ(json["cpus"][i]["cpu"], cpus[i]);
        const std::vector<std::vector<double>> times = TimesOf(json);
        EXPECT_EQ(SavedData(), QByteArray::fromStdString(DataFileColumns(times, window.FormatSettings())));
        TRunStatistics overall;
        for (const std::vector<double>& cpu : times)
            for (double time : cpu)
                overall.Add(time);
        EXPECT_EQ(Control<QLineEdit>(window, "edBandwidth")->text().toStdString(),
                  AverageText(overall.Average(), window.FormatSettings()));
        EXPECT_EQ(Control<QLineEdit>(window, "edMinMax")->text().toStdString(),
                  MinMaxText(overall.Largest(), overall.Smallest(), window.FormatSettings()));
    }
}

// Stopping in the middle keeps every time measured: the chart, the texts and every save.
TEST_F(EngineWindowTest, StopAndEscEndTheRunAndKeepWhatWasMeasured)
{
    window.show();
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Esc" : "Stop");
        Choose(EveryCpu);
        Set("rbFib", "24", "100000");
        Start();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                for (size_t i = 0; i < Cpus().CpuCount(); ++i)
                    if (Cpus().Shown(i) < 5)
                        return false;
                return true;
            },
            RunDeadlineMs));
        if (byKey)
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            Control<QPushButton>(window, "btnStop")->click();
        WaitForTheEnd();
        EXPECT_TRUE(window.isVisible()) << "Esc stops the run, not the program";
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_EQ(Verdict(), "Verdict: INCOMPLETE (the run was stopped early)");

        const TJson json = SavedJson();
        EXPECT_EQ(json["stopped_early"], true);
        EXPECT_EQ(json["verdict"], "INCOMPLETE");
        const std::vector<std::vector<double>> times = TimesOf(json);
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_GE(times[i].size(), 5u);
            EXPECT_LT(times[i].size(), 100000u);
            EXPECT_EQ(Cpus().Shown(i), static_cast<int64_t>(times[i].size()));
        }
        EXPECT_EQ(SavedData(), QByteArray::fromStdString(DataFileColumns(times, window.FormatSettings())));
        Answer(PathOf("chart.bmp"));
        Control<QPushButton>(window, "btnSaveGraph")->click();
        EXPECT_TRUE(Contents(PathOf("chart.bmp")).startsWith("BM"));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }
}

struct TFaultCase {
    const char* Name;
    const char* Workload;
    const char* N;
    int64_t Iteration;
    const char* Expected;
};

// A wrong result is named on screen while the window goes on: the CPU's line and legend entry
// in the error colour, its table row, the error in the list and a FAIL verdict, no message box.
TEST_F(EngineWindowTest, AnInjectedWrongResultShowsTheErrorAndFail)
{
    const int faulty = AllowedCpus().back();
    const TFaultCase cases[] = {
        {"a Fibonacci iteration", "rbFib", "20", 3, "expected 6765, actual "},
        {"a Whetstone iteration", "rbWhetstone", "100", 1, " (module "},
    };
    for (const TFaultCase& c : cases) {
        SCOPED_TRACE(c.Name);
        window.InjectFault(TInjectedFault{faulty, c.Iteration});
        Choose(EveryCpu);
        Set(c.Workload, c.N, "20");
        Start();
        WaitForTheEnd();
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_EQ(Verdict(), QStringLiteral("Verdict: FAIL (1 wrong result on CPU %1, scope cpu)").arg(faulty));
        EXPECT_EQ(Control<QLabel>(window, "lblVerdict")->palette().color(QPalette::Window), ErrorColour());
        const QStringList listed = ListedErrors();
        ASSERT_EQ(listed.size(), 2);
        EXPECT_TRUE(listed[1].startsWith(QStringLiteral("Scope: CPU %1 alone").arg(faulty))) << listed[1].toStdString();
        EXPECT_TRUE(listed[0].startsWith(QStringLiteral("CPU %1 core %2 iteration %3: ")
                                             .arg(faulty)
                                             .arg(ReadCpuTopology(faulty).Core)
                                             .arg(c.Iteration)))
            << listed[0].toStdString();
        EXPECT_TRUE(listed[0].contains(c.Expected)) << listed[0].toStdString();
        const size_t index = AllowedCpus().size() - 1;
        EXPECT_EQ(Cpus().LineColour(index), ErrorColour());
        EXPECT_EQ(Cpus().LegendText(index), QStringLiteral("CPU %1: wrong result").arg(faulty));
        EXPECT_EQ(Cpus().Shown(index), c.Iteration) << "it stopped at its wrong result";
        EXPECT_EQ(Cell(static_cast<int>(index), TCpuTableModel::ColErrors), "1");
        for (size_t i = 0; i < index; ++i) {
            EXPECT_NE(Cpus().LineColour(i), ErrorColour()) << i;
            EXPECT_EQ(Cpus().Shown(i), 20) << i;
            EXPECT_EQ(Cell(static_cast<int>(i), TCpuTableModel::ColErrors), "0");
        }
        EXPECT_EQ(SavedJson()["verdict"], "FAIL");
    }
}

// A kernel chosen under the table burns in place of the workload above, with a seed the verdict
// line and the saved JSON give; a wrong word is listed with its place down to the flipped bit.
TEST_F(EngineWindowTest, AChosenKernelBurnsWithItsSeedAndAWrongWordIsLocated)
{
    const int faulty = AllowedCpus().back();
    window.InjectFault(TInjectedFault{faulty, 4, 7, 3});
    Choose(EveryCpu);
    Set("rbFib", "20", "12");
    QComboBox* kernels = Control<QComboBox>(window, "cboKernel");
    ASSERT_TRUE(kernels->isVisibleTo(&window));
    kernels->setCurrentIndex(kernels->findData(QStringLiteral("int")));
    Start();
    EXPECT_FALSE(kernels->isEnabled()) << "a kernel cannot change under a run";
    WaitForTheEnd();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const TJson json = SavedJson();
    EXPECT_EQ(json["settings"]["workload"], "int");
    EXPECT_EQ(json["settings"]["n"], WorkloadNamed("int")->DefaultN);
    const uint64_t seed = json["settings"]["seed"];
    EXPECT_EQ(
        Verdict(),
        QStringLiteral("Verdict: FAIL (1 wrong result on CPU %1, scope cpu); int, seed %2").arg(faulty).arg(seed));
    const QStringList listed = ListedErrors();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].startsWith(
        QStringLiteral("CPU %1 core %2 iteration 4: expected 0x").arg(faulty).arg(ReadCpuTopology(faulty).Core)))
        << listed[0].toStdString();
    EXPECT_TRUE(listed[0].contains(
        QStringLiteral(" (element 7, slice 0, xor 0x0000000000000008); retest 0/10 on CPU %1").arg(faulty)))
        << listed[0].toStdString();
    EXPECT_TRUE(kernels->isEnabled());
}

// The desktop fixture's CPUs: clock (MHz) and the hottest of their core's and package's sensors.
const std::map<int, std::pair<double, double>> DesktopCpus
    = {{0, {4200.0, 64.0}}, {1, {3900.123, 66.0}}, {2, {4200.0, 64.0}}, {3, {800.0, 66.0}}};

// The sensors are sampled beside the run: the clock and temperature on axes of their own that
// the user switches on, the iterations over which the throttle counter rose marked, and each
// CPU's figures in the table.
TEST_F(EngineWindowTest, SensorsShowBesideTheTimesAndMarkThrottledIterations)
{
    const std::filesystem::path root = PathOf("sysfs").toStdString();
    std::filesystem::copy(VORNEX_TEST_DATA "/sysfs/desktop", root, std::filesystem::copy_options::recursive);
    const std::vector<int> cpus = AllowedCpus();
    double clockSum = 0.0;
    double hottest = 0.0;
    int sensed = 0;
    for (const int cpu : cpus)
        if (const auto known = DesktopCpus.find(cpu); known != DesktopCpus.end()) {
            clockSum += known->second.first;
            hottest = std::max(hottest, known->second.second);
            ++sensed;
        }
    if (sensed == 0)
        GTEST_SKIP() << "none of the fixture's CPUs may run here";
    window.ReadSystemFilesUnder(root.string());
    Choose(EveryCpu);
    // Long enough that the throttle counters, read once a second, are read between the start and
    // the rise and between the rise and the end, also on a fast machine.
    constexpr int Iterations = 6000;
    Set("rbFib", "27", std::to_string(Iterations).c_str());
    Start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Cpus().Shown(0) >= Iterations / 2; }, RunDeadlineMs));
    // The package's counter, shared by every CPU of the fixture, rises in the middle of the run.
    // Written in place: the sampler keeps its files open.
    std::ofstream(root / "devices/system/cpu/cpu0/thermal_throttle/package_throttle_count") << "4\n";
    WaitForTheEnd();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    EXPECT_TRUE(Control<QLabel>(window, "lblSensors")->text().startsWith("sensors: clock on 4 of 4 CPUs"))
        << Control<QLabel>(window, "lblSensors")->text().toStdString();
    TChart& chart = *Control<TChart>(window, "chartTestTimes");
    ASSERT_NE(chart.Sensors(), nullptr);
    const TSensorPlot& sensors = *chart.Sensors();
    for (const TSensorLine line : {TSensorLine::Clock, TSensorLine::Temperature})
        EXPECT_EQ(sensors.Count(line), Iterations) << "every iteration read";
    EXPECT_NEAR(sensors.Value(TSensorLine::Clock, Iterations / 2), clockSum / sensed, 0.01);
    EXPECT_EQ(sensors.Value(TSensorLine::Temperature, Iterations / 2), hottest);
    EXPECT_GT(sensors.ThrottledCount(), 0);
    EXPECT_LT(sensors.ThrottledCount(), Iterations * sensed) << "only the iterations over the counter's rise";

    // Off until the user asks for them, and off again.
    for (const bool shown : {false, true, false}) {
        Control<QCheckBox>(window, "cboxSensors")->setChecked(shown);
        chart.Bitmap();
        EXPECT_EQ(sensors.AxisShown(TSensorLine::Clock), shown);
        EXPECT_EQ(sensors.AxisShown(TSensorLine::Temperature), shown);
    }

    const QTableView* table = Control<QTableView>(window, "tblCpus");
    for (size_t row = 0; row < cpus.size(); ++row) {
        const auto known = DesktopCpus.find(cpus[row]);
        if (known == DesktopCpus.end())
            continue;
        SCOPED_TRACE(cpus[row]);
        const int r = static_cast<int>(row);
        EXPECT_NEAR(Figure(r, TCpuTableModel::ColClock).toDouble(), known->second.first, 0.01);
        EXPECT_EQ(Figure(r, TCpuTableModel::ColTemperature).toDouble(), known->second.second);
        EXPECT_GT(Figure(r, TCpuTableModel::ColThrottled).toLongLong(), 0);
    }
    for (int column = 0; column < TCpuTableModel::ColumnCount; ++column)
        EXPECT_FALSE(table->isColumnHidden(column)) << column;
    ExpectEveryColumnWhole();

    // The verdict and the saved run count the same throttled iterations as the table.
    const TJson json = SavedJson();
    int64_t throttled = 0;
    for (const TJson& cpu : json["cpus"])
        throttled += cpu["sensors"]["throttled"].get<int64_t>();
    EXPECT_EQ(throttled, sensors.ThrottledCount());
    EXPECT_NE(Verdict().indexOf(QStringLiteral("; %1 iteration").arg(throttled)), -1) << Verdict().toStdString();
    EXPECT_NE(Verdict().indexOf(QStringLiteral(" throttled on CPU ")), -1) << Verdict().toStdString();
}

// Where nothing can be read the window says so once, beside the table, and shows no sensor at all.
TEST_F(EngineWindowTest, AMachineWithoutSensorsSaysSoOnce)
{
    window.ReadSystemFilesUnder(VORNEX_TEST_DATA "/sysfs/vm");
    Choose(EveryCpu);
    Set("rbFib", "20", "40");
    Start();
    WaitForTheEnd();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(Control<QLabel>(window, "lblSensors")->text(), "no sensors readable on this machine");
    EXPECT_EQ(Control<TChart>(window, "chartTestTimes")->Sensors(), nullptr);
    EXPECT_TRUE(ListedErrors().isEmpty());
    EXPECT_TRUE(Verdict().startsWith("Verdict: PASS") || Verdict().startsWith("Verdict: UNSTABLE"))
        << Verdict().toStdString();
    for (const int column : {TCpuTableModel::ColClock, TCpuTableModel::ColTemperature, TCpuTableModel::ColThrottled})
        EXPECT_TRUE(Control<QTableView>(window, "tblCpus")->isColumnHidden(column)) << column;
}

// No column is added for it, so the table keeps its width: the median of a slow CPU takes the
// warning colour and its row tells why; a wrong result's colour still marks the whole row.
TEST(CpuTable, ASlowCpuMarksItsMedianAndTellsWhyInItsRow)
{
    TCpuTableModel table;
    table.Reset({0, 1, 2});
    table.Finish(std::vector<TTimeStatistics>(3), {}, "Mcalls/s");
    const QString why = QStringLiteral("CPU 1 is slow: 39.2 % above its peers' median (cause unknown)");
    table.MarkSlow(1, why);
    table.MarkSlow(2, why);
    table.SetErrors(2, 1);
    const auto role = [&](int row, int column, int role) { return table.data(table.index(row, column), role); };
    for (int column = 0; column < TCpuTableModel::ColumnCount; ++column) {
        EXPECT_EQ(role(1, column, Qt::ToolTipRole).toString(), why) << column;
        EXPECT_FALSE(role(0, column, Qt::ToolTipRole).isValid()) << column;
        EXPECT_EQ(role(1, column, Qt::BackgroundRole).isValid(), column == TCpuTableModel::ColMedian) << column;
        EXPECT_EQ(role(2, column, Qt::BackgroundRole).value<QColor>(), ErrorColour()) << column;
    }
}

struct TRefusalCase {
    const char* Workload;
    const char* N;
    const char* Iterations;
    const char* Message;
};

// Bad input is refused before any worker starts, and the window is left as it was.
TEST_F(EngineWindowTest, BadInputIsRefusedBeforeTheEngineStarts)
{
    const TRefusalCase cases[] = {
        {"rbFib", "20", "abc", "'abc' is not a valid integer value"},
        {"rbFib", "20", "-1", "Value must be between 1 and 2147483647"},
        {"rbFib", "50", "5", "Integer overflow"},
        {"rbPi", "-1", "5", "Range check error"},
    };
    Choose(EveryCpu);
    for (const TRefusalCase& c : cases) {
        SCOPED_TRACE(c.Message);
        Set(c.Workload, c.N, c.Iterations);
        ExpectBurnRefused(c.Message);
    }
}

struct TLengthRefusal {
    int Choice;
    const char* Length;
    const char* Iterations;
    const char* Time;
    const char* Unit;
    const char* Message;
};

// A length the engine cannot take is refused before any work, the window left as it was: a count
// or a time that is not a whole number above zero, a time beyond the engine's clock, and one CPU
// at a time until Stop, whose first CPU would never yield its turn.
TEST_F(EngineWindowTest, ABadLengthIsRefusedBeforeAnyWork)
{
    const TLengthRefusal cases[] = {
        {EveryCpu, "Iterations per CPU", "0", "1", "minutes", "Value must be between 1 and 2147483647"},
        {EveryCpu, "Time per CPU", "25", "0", "seconds",
         "'0' is not a valid time: give a whole number of seconds from 1 to 9223372036"},
        {EveryCpu, "Time per CPU", "25", "-2", "minutes",
         "'-2' is not a valid time: give a whole number of minutes from 1 to 153722867"},
        {EveryCpu, "Time per CPU", "25", "1.5", "hours",
         "'1.5' is not a valid time: give a whole number of hours from 1 to 2562047"},
        {EveryCpu, "Time per CPU", "25", "ten", "seconds",
         "'ten' is not a valid time: give a whole number of seconds from 1 to 9223372036"},
        {EveryCpu, "Time per CPU", "25", "", "seconds",
         "'' is not a valid time: give a whole number of seconds from 1 to 9223372036"},
        {EveryCpu, "Time per CPU", "25", "2562048", "hours",
         "'2562048' is not a valid time: give a whole number of hours from 1 to 2562047"},
        {OneCpuAtATime, "Until Stop", "25", "1", "minutes",
         "One CPU at a time needs a length for each CPU's turn: iterations or a time per CPU"},
    };
    Control<QRadioButton>(window, "rbFib")->setChecked(true);
    Control<QComboBox>(window, "cboN")->setEditText("20");
    for (const TLengthRefusal& c : cases) {
        SCOPED_TRACE(c.Message);
        Choose(c.Choice);
        Control<QComboBox>(window, "cboIterations")->setEditText(c.Iterations);
        SetLength(c.Length, c.Time, c.Unit);
        ExpectBurnRefused(c.Message);
        EXPECT_EQ(Control<TChart>(window, "chartTestTimes")->Cpus(), nullptr) << "no run drawn";
    }
}

// A time is each CPU's: CPUs that burn one at a time each get a turn of that length, and the run
// ends by itself once every CPU had its turn. The time's controls count only for a time, and not
// while a run goes on.
TEST_F(EngineWindowTest, CpusThatTakeTurnsEachBurnForTheTime)
{
    EXPECT_FALSE(Enabled("edLength"));
    EXPECT_FALSE(Enabled("cboLengthUnit"));
    Choose(OneCpuAtATime);
    Set("rbFib", "20", "5");
    SetLength("Time per CPU", "1", "seconds");
    EXPECT_TRUE(Enabled("edLength"));
    EXPECT_TRUE(Enabled("cboLengthUnit"));
    Start();
    EXPECT_FALSE(Enabled("edLength"));
    EXPECT_FALSE(Enabled("cboLengthUnit"));
    WaitForTheEnd();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(Verdict().startsWith("Verdict: PASS") || Verdict().startsWith("Verdict: UNSTABLE"))
        << Verdict().toStdString();
    EXPECT_EQ(Control<TGauge>(window, "GaugeProgress")->PercentDone(), 100);
    EXPECT_TRUE(Enabled("edLength"));
    const TJson json = SavedJson();
    EXPECT_EQ(json["settings"]["cycle_s"], 1.0);
    EXPECT_TRUE(json["settings"]["duration_s"].is_null());
    EXPECT_TRUE(json["settings"]["iterations"].is_null());
    for (const std::vector<double>& times : TimesOf(json))
        EXPECT_GT(times.size(), 5u) << "every CPU burned its turn, past the iteration count";
}

// The time as the engine takes it: blanks around the number are ignored, and the longest time
// the engine's clock counts is taken whole.
TEST(RunLength, ATimeIsAWholeNumberOfItsUnitUpToTheLongestTheClockCounts)
{
    EXPECT_EQ(TimeSeconds(" 90 ", TTimeUnit::Seconds), 90.0);
    EXPECT_EQ(TimeSeconds("30", TTimeUnit::Minutes), 1800.0);
    EXPECT_EQ(TimeSeconds("2562047", TTimeUnit::Hours), 2562047.0 * 3600.0);
    EXPECT_EQ(TimeSeconds("9223372036", TTimeUnit::Seconds), 9223372036.0);
}

// On the window's thread Stop is read between iterations, where the run already takes events:
// the iteration under way when it was pressed is the last.
TEST_F(EngineWindowTest, StopOnTheWindowsThreadKeepsThePointsAndTodaysDataFile)
{
    QTimer user;
    user.callOnTimeout([this] {
        if (window.Series1->Count() == 3)
            Control<QPushButton>(window, "btnStop")->click();
    });
    user.start(0);
    Control<QRadioButton>(window, "rbFib")->setChecked(true);
    Control<QComboBox>(window, "cboN")->setEditText("1");
    for (int64_t stop = 100; stop <= 1000; stop += 100)
        clocks.Counter.insert(clocks.Counter.end(), {stop - 100, stop});
    Control<QComboBox>(window, "cboIterations")->setEditText("10");
    window.btnBurnClick();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(window.Series1->Count(), 4);
    EXPECT_EQ(Control<TGauge>(window, "GaugeProgress")->Progress(), 4);
    EXPECT_EQ(Control<QLineEdit>(window, "edTotalTime")->text(), "Total time 0.400000 s");
    EXPECT_EQ(Control<QLineEdit>(window, "edBandwidth")->text(), "Avg time: 0.100 s");
    EXPECT_FALSE(Enabled("btnStop"));
    EXPECT_TRUE(Enabled("btnBurn"));
    EXPECT_EQ(SavedData(),
              QByteArray("  0.00\t          0.10\r\n"
                         "  1.00\t          0.10\r\n"
                         "  2.00\t          0.10\r\n"
                         "  3.00\t          0.10\r\n"));
}

} // namespace
