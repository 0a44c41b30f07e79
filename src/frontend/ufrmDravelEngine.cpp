// The multi-CPU burn behind "&Burn!": the engine's workers burn, and the window takes their
// published records on a timer, so that its own thread stays free for the user throughout.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include "burn/Workloads.h"
#include "chart/TChart.h"
#include "common/Conversion.h"
#include "frontend/CpuTableModel.h"
#include "frontend/TGauge.h"
#include "frontend/ufrmDravel.h"
#include "frontend/ufrmDravelEngine.h"
#include "platform/Cpus.h"
#include "report/BurnTexts.h"
#include "report/EngineReport.h"
#include "report/MachineSignalTexts.h"
#include "report/SensorTexts.h"

namespace vornex {

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Builds the row one part at a time, and the optional parts come last. Expected and Actual go
// through a single two-argument arg() call, which replaces both markers in one pass, so a percent
// sign followed by a digit inside the expected text is not taken for a marker.
QString ErrorText(const TResultError& error)
{
    QString text = QStringLiteral("CPU %1 core %2 iteration %3: expected %4, actual %5")
                       .arg(error.Cpu)
                       .arg(error.Core)
                       .arg(error.Iteration)
                       .arg(Q(error.Mismatch.Expected), Q(error.Mismatch.Actual));
    if (const std::string place = MismatchPlace(error.Mismatch); !place.empty())
        text += QStringLiteral(" (%1)").arg(Q(place));
    if (error.Disagreement)
        text += QStringLiteral("; %1").arg(Q(DisagreementText(*error.Disagreement, error.Mismatch.Slice)));
    return text;
}

// Begins with a separator because ShowNews appends it to the text a row already has.
QString RetestNote(const TRetestReport& report)
{
    return QStringLiteral("; retest %1").arg(Q(RetestText(report.Retest)));
}

// "; int, seed 1234": what replays a seeded kernel's run.
QString SeedText(const TEngineSettings& settings)
{
    // An unseeded workload yields an empty string, so callers append the result without testing
    // for it.
    if (!IsSeeded(*settings.Workload))
        return {};
    return QStringLiteral("; %1, seed %2").arg(QString::fromUtf8(settings.Workload->Name)).arg(settings.Seed);
}

QString BurningText(const TEngineSettings& settings)
{
    const size_t cpus = settings.Cpus.size();
    // A single CPU is named by its number, and this case comes before OneAtATime, which makes no
    // difference with one CPU. With CPUs {2, 5} the text gives the count, 2, instead.
    if (cpus == 1)
        return QStringLiteral("Burning CPU %1%2...").arg(settings.Cpus.front()).arg(SeedText(settings));
    return settings.OneAtATime ? QStringLiteral("Burning %1 CPUs one at a time%2...").arg(cpus).arg(SeedText(settings))
                               : QStringLiteral("Burning %1 CPUs%2...").arg(cpus).arg(SeedText(settings));
}

struct TVerdictLook {
    QColor Background;
    QColor Text;
};

// Each verdict pairs a background with a text colour that reads against it. The return after the
// switch covers a value outside the listed ones.
TVerdictLook LookOf(TVerdict verdict)
{
    switch (verdict) {
    case TVerdict::Pass: return {QColor(0x1E, 0x7B, 0x1E), Qt::white};
    case TVerdict::Unstable: return {QColor(0xF0, 0xA0, 0x00), Qt::black};
    case TVerdict::Fail: return {ErrorColour(), Qt::white};
    case TVerdict::Incomplete: return {QColor(0x60, 0x60, 0x60), Qt::white};
    }
    return {Qt::white, Qt::black};
}

// Changes only two roles on a copy of the label's palette. The background shows because
// CreateEngineComponents turned on autoFillBackground for the verdict label.
void Colour(QLabel* label, const QColor& background, const QColor& text)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

} // namespace

// The engine's workers stop and are waited for with the window.
TfrmVornex::~TfrmVornex() = default;

// A kernel chosen below the table burns at its own size, with a new seed; otherwise the workload
// and n of the controls above.
TEngineSettings TfrmVornex::EngineSettingsFromWindow() const
{
    TEngineSettings settings;
    // When the lookup finds a workload, the kernel box decides everything here and the n box is
    // not read. When it returns null, the workload and n come from the upper controls and Seed
    // keeps its default.
    if (const TWorkload* kernel = WorkloadNamed(cboKernel->currentData().toString().toStdString())) {
        settings.Workload = kernel;
        settings.N = kernel->DefaultN;
        settings.Seed = NewSeed();
    } else {
        settings.Workload = CheckedWorkload();
        settings.N = StrToInt(Trim(cboN->currentText().toStdString()));
    }
    const int choice = cboCpus->currentData().toInt();
    // Entries for a single CPU carry its number, so choosing CPU 3 gives {3}. A negative choice
    // takes the whole allowed list, and the next line tells the one-at-a-time run from the
    // simultaneous one.
    settings.Cpus = choice >= 0 ? std::vector<int>{choice} : AllowedCpus();
    settings.OneAtATime = choice == OneCpuAtATime;
    ApplyRunLength(RunLengthFromWindow(), settings);
    settings.SysfsRoot = FSysfsRoot;
    return settings;
}

void TfrmVornex::StartEngineRun()
{
    // The settings are read and the session is built before any control changes. If either throws,
    // the buttons stay enabled and the previous outcome can still be saved.
    const TEngineSettings settings = EngineSettingsFromWindow();
    auto session = std::make_unique<TBurnSession>(settings, FInjectedFault);
    StartProgress(settings);
    N = settings.N;
    edBandwidth->setText(QStringLiteral("Testing..."));
    EnableControls(false);
    EnableChoices(false);
    btnSaveJson->setEnabled(false);
    FEngineOutcome.reset();
    Series1->Clear();
    lstErrors->clear();
    lblVerdict->setText(BurningText(settings));
    // Takes the window's own colours, so the look of an earlier verdict does not stay behind the
    // progress text.
    Colour(lblVerdict, palette().color(QPalette::Window), palette().color(QPalette::WindowText));
    ShowSensorColumns(false);
    FEngine = std::make_unique<TEngineState>(std::move(session), *chartTestTimes, *FCpuTable);
    // The local session pointer is empty after the move above, so from here on the session is
    // reached through FEngine.
    const QString sensors = Q(SensorAvailabilityText(FEngine->Session->SensorsFound()));
    // The label has one line of fixed width, so a long text is cut with an ellipsis and the
    // tooltip carries it whole, followed by the machine signals.
    lblSensors->setText(lblSensors->fontMetrics().elidedText(sensors, Qt::ElideRight, lblSensors->width()));
    lblSensors->setToolTip(sensors + QLatin1Char('\n')
                           + Q(MachineSignalLines(FEngine->Session->Snapshot(), FFormatSettings)).trimmed());
    // Started last, because EngineTick uses FEngine without a null test.
    FEngineTimer->start();
}

void TfrmVornex::EngineTick()
{
    // This reference must not be used after FinishEngineRun, which takes news again and then moves
    // the session out of FEngine.
    const TSessionNews& news = FEngine->Session->Take();
    ShowNews(news);
    if (news.Over)
        FinishEngineRun();
}

// Passes one batch of news to the chart view, the error list, the sensors, the table and the text
// fields. It also runs once more from FinishEngineRun, so it needs FEngine with its session still
// in place.
void TfrmVornex::ShowNews(const TSessionNews& news)
{
    for (size_t i = 0; i < news.Cpus.size(); ++i) {
        FEngine->View.Take(i, FEngine->Session->Records(i));
        ShowNewErrors(i, news.Cpus[i]);
    }
    for (const TResultError& error : news.RefereeErrors)
        AddErrorRow(error, QStringLiteral(" (a CPU that referees, not tested)"));
    // Handled after the new errors, so a retest that arrives in the same batch as its error
    // already finds the row. Rows are matched by CPU and iteration, and a report without a row is
    // passed over.
    for (const TRetestReport& report : news.Retests)
        if (const auto row = FEngine->ErrorRows.find({report.Cpu, report.Iteration}); row != FEngine->ErrorRows.end())
            lstErrors->item(row->second)->setText(lstErrors->item(row->second)->text() + RetestNote(report));
    if (FEngine->Sensors)
        FEngine->Sensors->Show(news);
    FCpuTable->Publish();
    ShowEngineFigures(news);
}

void TfrmVornex::ShowNewErrors(size_t index, const TCpuNews& news)
{
    const TWorker& worker = FEngine->Session->Worker(index);
    // The range is half-open: From 3 and To 5 add errors 3 and 4, and equal ends add nothing.
    for (int64_t k = news.Errors.From; k < news.Errors.To; ++k)
        AddErrorRow(worker.Error(k), {});
    int64_t& shown = FEngine->ErrorsShown[index];
    // The view hears of failures only when the count differs from the one last shown for this CPU,
    // not on every tick.
    if (news.ErrorCount != shown)
        FEngine->View.Failed(index, news.ErrorCount);
    shown = news.ErrorCount;
}

// A wrong result shows at once; its retest joins its line when it ends.
void TfrmVornex::AddErrorRow(const TResultError& error, const QString& note)
{
    // The count before the insertion is the index the new row will get, so this must come before
    // addItem. The stored indexes hold only while rows are appended at the end, so sorting the
    // list or removing rows during a run would put retests on the wrong lines.
    FEngine->ErrorRows.emplace(std::pair(error.Cpu, error.Iteration), lstErrors->count());
    lstErrors->addItem(ErrorText(error) + note);
}

// The same lines as the tool's summary, once a counter rose: what was read, then each rise.
void TfrmVornex::ShowMachineSignals(const TEngineResult& result)
{
    // Adds nothing when the signals are absent or no event was recorded.
    if (!result.MachineSignals || result.MachineSignals->Events.empty())
        return;
    for (const QString& line :
         Q(MachineSignalLines(result, FFormatSettings)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lstErrors->addItem(line.trimmed());
}

void TfrmVornex::ShowEngineFigures(const TSessionNews& news)
{
    ShowEngineProgress(news);
    const TRunStatistics& overall = news.Overall;
    // Before the first finished iteration there is no largest or smallest time to show, so both
    // fields are left as they are.
    if (overall.Done == 0)
        return;
    edTotalTime->setText(Q(TotalTimeText(overall.Total, FFormatSettings)));
    edMinMax->setText(Q(MinMaxText(overall.Largest(), overall.Smallest(), FFormatSettings)));
}

// The finished session stays with its records, which the chart goes on reading in place, so
// nothing measured is copied at the end. The sensors of the last iterations are known once the
// session has finished.
void TfrmVornex::FinishEngineRun()
{
    // Stopped first, so no later tick can meet the FEngine that is reset below.
    FEngineTimer->stop();
    TRunOutcome outcome = FEngine->Session->Finish();
    // Collects what was published after the tick's own Take. This and the sensor figures must come
    // before the session is moved out on the way to FEngineOutcome.
    ShowNews(FEngine->Session->Take());
    ShowSensorFigures(outcome.Result, outcome.Summary);
    // Both the session and the outcome are moved here, so everything below reads from
    // FEngineOutcome instead of the emptied locals.
    FEngineOutcome = TEngineOutcome{std::move(FEngine->Session), std::move(outcome)};
    for (const TCpuResult& cpu : FEngineOutcome->Run.Result.Cpus)
        if (!cpu.Failure.empty())
            lstErrors->addItem(QStringLiteral("CPU %1 ended early: %2").arg(cpu.Cpu).arg(Q(cpu.Failure)));
    ShowMachineSignals(FEngineOutcome->Run.Result);
    FEngine.reset();
    // Refers into FEngineOutcome, which stays in place until the next run resets it.
    const TRunSummary& summary = FEngineOutcome->Run.Summary;
    if (summary.Scope)
        lstErrors->addItem(Q(ScopeLine(*summary.Scope)));
    FCpuTable->Finish(summary.PerCpu, summary.Throughput, FEngineOutcome->Run.Result.Settings.Workload->Rate.Unit);
    ShowSlowCpus(FEngineOutcome->Run.Result, summary);
    FCpuTable->Publish();
    edBandwidth->setText(Q(AverageText(FEngineOutcome->Run.Summary.Overall.Average(), FFormatSettings)));
    ShowVerdict(*FEngineOutcome);
    EnableControls(true);
    EnableChoices(true);
    btnSaveJson->setEnabled(true);
    chartTestTimes->Repaint();
}

void TfrmVornex::ShowSlowCpus(const TEngineResult& result, const TRunSummary& summary)
{
    // Slow and Cpus share one index per CPU, and an empty entry means that CPU gets no mark.
    for (size_t i = 0; i < summary.Slow.size(); ++i)
        if (summary.Slow[i])
            FCpuTable->MarkSlow(i, Q(SlowCpuLine(result.Cpus[i].Cpu, *summary.Slow[i], FFormatSettings)));
}

// Throttled iterations are judged against the whole run, so they are marked once it is over.
void TfrmVornex::ShowSensorFigures(const TEngineResult& result, const TRunSummary& summary)
{
    if (!FEngine->Sensors)
        return;
    std::vector<std::pair<double, double>> throttled;
    for (size_t i = 0; i < result.Cpus.size(); ++i) {
        const TCpuResult& cpu = result.Cpus[i];
        // Stops at the shorter of the two lists, so 10 sensor entries and 9 records give k from 0
        // to 8. Each mark sits at the zero-based iteration and its wall time. An iteration that
        // cannot be judged counts as not throttled.
        for (size_t k = 0; k < cpu.Sensors.size() && k < cpu.Records.size(); ++k)
            if (IsThrottled(cpu.Sensors[k], summary.Sensors[i]).value_or(false))
                throttled.emplace_back(static_cast<double>(k), cpu.Records[k].WallSeconds);
    }
    chartTestTimes->Sensors()->MarkThrottled(throttled);
    FCpuTable->FinishSensors(summary.Sensors);
    // Asked only after FinishSensors has handed the table its figures, so the columns stay hidden
    // if there are none.
    ShowSensorColumns(FCpuTable->HasSensorFigures());
}

// Hides the columns in the view only; the model keeps them and their data.
void TfrmVornex::ShowSensorColumns(bool shown)
{
    for (const int column : {TCpuTableModel::ColClock, TCpuTableModel::ColTemperature, TCpuTableModel::ColThrottled})
        tblCpus->setColumnHidden(column, !shown);
}

void TfrmVornex::cboxSensorsClick()
{
    chartTestTimes->ShowSensorAxes(cboxSensors->isChecked());
}

void TfrmVornex::ShowVerdict(const TEngineOutcome& outcome)
{
    lblVerdict->setText(Q(VerdictLine(outcome.Run.Summary, outcome.Run.Result, FormatSettings()))
                        + SeedText(outcome.Run.Result.Settings));
    const TVerdictLook look = LookOf(outcome.Run.Summary.Verdict);
    Colour(lblVerdict, look.Background, look.Text);
}

// The engine runs what was chosen at its start; nothing chosen later could change it.
void TfrmVornex::EnableChoices(bool enabled)
{
    for (QWidget* control : std::initializer_list<QWidget*>{rbWhetstone, rbFib, rbPi, cboN, cboIterations, cboKernel})
        control->setEnabled(enabled);
    EnableLengthChoice(enabled);
}

void TfrmVornex::btnStopClick()
{
    // With an engine run, this only requests the stop, and the window is restored by the later
    // tick whose news is Over. Otherwise it raises the flag that the burn loop on this thread
    // polls, which PrepareRun lowers at the next start.
    if (FEngine)
        FEngine->Session->RequestStop();
    else
        FThreadStop = true;
}

void TfrmVornex::cboCpusChange()
{
    const bool thisThread = cboCpus->currentData().toInt() == ThisThread;
    ShowEnginePanel(!thisThread);
    // The thread mode's gauge and axis are as it left them.
    if (thisThread) {
        GaugeProgress->SetCaption({});
        ShowIterationAxis();
    }
}

} // namespace vornex
