// The burn run behind "&Burn!".
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <vector>

#include "burn/AxisTracker.h"
#include "burn/BurnRun.h"
#include "burn/BurnTexts.h"
#include "common/Conversion.h"
#include "frontend/TChart.h"
#include "frontend/TGauge.h"
#include "frontend/TimeAxis.h"
#include "frontend/ufrmDravel.h"
#include "platform/qt/Messages.h"

struct TfrmVornex::TRunState {
    int32_t Iterations = 0;
    bool RealTime = false;
    TAxisTracker Axis;
    // Times of a run plotted at its end; one per iteration, however many.
    std::vector<double> Samples;
    QElapsedTimer SinceTexts;
};

namespace {

// The gauge and the chart pace their own repaints; the texts follow at the same rate.
constexpr qint64 TextIntervalMs = 33;
// Growing the store in the middle of a run would add copies between iterations.
constexpr int32_t MaxReservedSamples = 1 << 22;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

void TfrmVornex::btnBurnClick()
{
    TRunState run;
    const TChartAxis::TState axisBefore = chartTestTimes->LeftAxis().State();
    try {
        PrepareRun(run);
        TBurnRun burn(*BurnWatch);
        burn.Begin();
        run.SinceTexts.start();
        for (int32_t k = 1; k <= run.Iterations; ++k) {
            RunIteration(burn);
            if (run.RealTime)
                PlotIteration(run, burn);
            else
                run.Samples.push_back(static_cast<double>(BurnWatch->ElapsedSeconds()));
        }
        FinishRun(run, burn);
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
    Series1->Clear();
    StartTimeAxis(chartTestTimes->LeftAxis());
    run.Iterations = StrToInt(Trim(cboIterations->currentText().toStdString()));
    N = StrToInt(Trim(cboN->currentText().toStdString()));
    GaugeProgress->SetMaxValue(run.Iterations);
    GaugeProgress->SetProgress(0);
    run.RealTime = cboxGraphRealTime->isChecked();
    if (!run.RealTime)
        run.Samples.reserve(static_cast<size_t>(std::clamp(run.Iterations, 0, MaxReservedSamples)));
    ProcessMessages();
}

// The workload and N are read again every time: the user may change them between iterations.
void TfrmVornex::RunIteration(TBurnRun& burn)
{
    burn.RunIteration(CheckedWorkload(), N);
}

void TfrmVornex::PlotIteration(TRunState& run, const TBurnRun& burn)
{
    const long double time = BurnWatch->ElapsedSeconds();
    GaugeProgress->SetProgress(GaugeProgress->Progress() + 1);
    const TAxisTracker::TMove move = run.Axis.Track(time);
    MoveTimeAxis(chartTestTimes->LeftAxis(), move, run.Axis.MovedTo(move));
    Series1->AddY(static_cast<double>(time));
    if (run.SinceTexts.elapsed() >= TextIntervalMs) {
        ShowRunningResults(burn);
        run.SinceTexts.restart();
    }
    ProcessMessages();
}

// The texts are composed only when they are about to be painted.
void TfrmVornex::ShowRunningResults(const TBurnRun& burn)
{
    ShowMinMax();
    edTotalTime->setText(Q(TotalTimeText(burn.Total(), FFormatSettings)));
}

void TfrmVornex::FinishRun(TRunState& run, const TBurnRun& burn)
{
    GaugeProgress->SetProgress(GaugeProgress->MaxValue());
    edTotalTime->setText(Q(TotalTimeText(burn.Total(), FFormatSettings)));
    edBandwidth->setText(Q(AverageText(AverageTime(burn.Total(), run.Iterations), FFormatSettings)));
    if (!run.RealTime) {
        for (double time : run.Samples)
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
