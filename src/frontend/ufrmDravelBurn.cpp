// The burn run behind "&Burn!".
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>

#include "burn/BurnLoop.h"
#include "burn/BurnRun.h"
#include "chart/TChart.h"
#include "chart/TimeAxis.h"
#include "common/Conversion.h"
#include "frontend/Messages.h"
#include "frontend/TGauge.h"
#include "frontend/ufrmDravel.h"
#include "report/BurnTexts.h"

namespace vornex {

struct TfrmVornex::TRunState {
    int32_t Iterations = 0;
    bool RealTime = false;
    QElapsedTimer SinceTexts;
};

namespace {

// The gauge and the chart pace their own repaints; the texts follow at the same rate.
constexpr qint64 TextIntervalMs = 33;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

void TfrmVornex::btnBurnClick()
{
    if (cboCpus->currentData().toInt() != ThisThread) {
        StartEngineRun();
        return;
    }
    TRunState run;
    const TChartAxis::TState axisBefore = chartTestTimes->LeftAxis().State();
    try {
        PrepareRun(run);
        TBurnRun burn(*BurnWatch);
        burn.Begin();
        run.SinceTexts.start();
        TBurnLoopClient client;
        // The workload and N are read again every time: the user may change them between iterations.
        client.Work = [this] { return TIterationWork{CheckedWorkload(), N}; };
        client.StopRequested = [this] { return FThreadStop; };
        if (run.RealTime)
            client.Iterated = [this, &run](const TRunRecord& record, long double time, const TAxisMove& move) {
                PlotIteration(run, record.Statistics, time, move);
            };
        FinishRun(run, RunBurnLoop(burn, run.Iterations, !run.RealTime, client));
    } catch (...) {
        // One bad input must not leave the window without its buttons, nor the chart with an
        // axis that no run has measured.
        if (Series1->Count() == 0)
            chartTestTimes->LeftAxis().Restore(axisBefore);
        EnableControls(true);
        chartTestTimes->Repaint();
        throw;
    }
    EnableControls(true);
}

void TfrmVornex::PrepareRun(TRunState& run)
{
    edBandwidth->setText(QStringLiteral("Testing..."));
    repaint();
    EnableControls(false);
    FThreadStop = false;
    chartTestTimes->ClearCpus();
    FEngineOutcome.reset();
    btnSaveJson->setEnabled(false);
    Series1->Clear();
    StartTimeAxis(chartTestTimes->LeftAxis());
    run.Iterations = StrToInt(Trim(cboIterations->currentText().toStdString()));
    N = StrToInt(Trim(cboN->currentText().toStdString()));
    GaugeProgress->SetMaxValue(run.Iterations);
    GaugeProgress->SetProgress(0);
    run.RealTime = cboxGraphRealTime->isChecked();
    ProcessMessages();
}

void TfrmVornex::PlotIteration(TRunState& run, const TRunStatistics& statistics, long double time,
                               const TAxisMove& move)
{
    GaugeProgress->SetProgress(GaugeProgress->Progress() + 1);
    MoveTimeAxis(chartTestTimes->LeftAxis(), move.Move, move.Value);
    Series1->AddY(static_cast<double>(time));
    if (run.SinceTexts.elapsed() >= TextIntervalMs) {
        ShowRunningResults(statistics);
        run.SinceTexts.restart();
    }
    ProcessMessages();
}

// The texts are composed only when they are about to be painted.
void TfrmVornex::ShowRunningResults(const TRunStatistics& statistics)
{
    ShowMinMax();
    edTotalTime->setText(Q(TotalTimeText(statistics.Total, FFormatSettings)));
}

// A stopped run leaves the gauge where it stopped.
void TfrmVornex::FinishRun(const TRunState& run, const TRunRecord& record)
{
    GaugeProgress->SetProgress(record.Interrupted ? record.Statistics.Done : GaugeProgress->MaxValue());
    edTotalTime->setText(Q(TotalTimeText(record.Statistics.Total, FFormatSettings)));
    edBandwidth->setText(Q(AverageText(record.Statistics.Average(), FFormatSettings)));
    if (!run.RealTime) {
        for (double time : record.Times)
            Series1->AddY(time);
        ShowMinMax();
    } else if (run.Iterations > 0) {
        ShowMinMax();
    }
    chartTestTimes->Repaint();
}

void TfrmVornex::ShowMinMax()
{
    edMinMax->setText(Q(MinMaxText(Series1->MaxYValue(), Series1->MinYValue(), FFormatSettings)));
}

} // namespace vornex
