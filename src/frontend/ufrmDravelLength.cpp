// How long a multi-CPU run burns: its iterations, a time or until Stop; the controls that choose
// it and what shows how far the run has come.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <climits>

#include "chart/TChart.h"
#include "frontend/TGauge.h"
#include "frontend/ufrmDravel.h"
#include "frontend/ufrmDravelEngine.h"
#include "platform/Clocks.h"

namespace vornex {

namespace {

// A timed run's gauge counts tenths of a percent.
constexpr int GaugeSteps = 1000;
constexpr int TimeEditWidth = 56;
constexpr int RowHeight = 21;
constexpr int Gap = 4;

// From the first iteration's start to now, or once the run is over to its last iteration's end.
double BurnedSeconds(const TBurnSession& session, bool over)
{
    int64_t first = INT64_MAX;
    int64_t last = INT64_MIN;
    for (size_t i = 0; i < session.CpuCount(); ++i) {
        const TRecords records = session.Records(i);
        if (records.empty())
            continue;
        first = std::min(first, records[0].StartNs());
        last = std::max(last, records.back().EndNs());
    }
    if (first == INT64_MAX)
        return 0.0;
    return static_cast<double>((over ? last : MonotonicNs()) - first) / 1e9;
}

QString ClockText(double seconds)
{
    const auto whole = static_cast<qint64>(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString BurnedText(double seconds, bool over)
{
    return over ? QStringLiteral("Burned %1").arg(ClockText(seconds))
                : QStringLiteral("Burning until Stop: %1").arg(ClockText(seconds));
}

} // namespace

void TfrmVornex::CreateLengthChoice()
{
    lblLength = new QLabel(QStringLiteral("Le&ngth:"), this);
    cboLength = new QComboBox(this);
    cboLength->addItems(
        {QStringLiteral("Iterations per CPU"), QStringLiteral("Time per CPU"), QStringLiteral("Until Stop")});
    lblLength->setBuddy(cboLength);
    edLength = new QLineEdit(QStringLiteral("1"), this);
    cboLengthUnit = new QComboBox(this);
    cboLengthUnit->addItems({QStringLiteral("seconds"), QStringLiteral("minutes"), QStringLiteral("hours")});
    cboLengthUnit->setCurrentIndex(static_cast<int>(TTimeUnit::Minutes));
    cboLength->setAccessibleName(QStringLiteral("Run length"));
    cboLength->setToolTip(
        QStringLiteral("How long each CPU burns: the iteration count at the top, a time, or until Stop"));
    edLength->setAccessibleName(QStringLiteral("Time per CPU"));
    edLength->setToolTip(QStringLiteral("The time each CPU burns, a whole number of the unit beside it"));
    cboLengthUnit->setAccessibleName(QStringLiteral("Unit of the time per CPU"));
    cboLengthUnit->setToolTip(QStringLiteral("The unit of the time per CPU"));
    EnableLengthChoice(true);
}

// The caption, the choice, the time and its unit in a row that ends at `right`; returns its left edge.
int TfrmVornex::PlaceLengthChoice(int top, int right)
{
    int left = right;
    for (QWidget* control : std::initializer_list<QWidget*>{cboLengthUnit, edLength, cboLength}) {
        const int width = control == edLength ? TimeEditWidth : control->sizeHint().width();
        left -= width;
        control->setGeometry(left, top, width, RowHeight);
        left -= Gap;
    }
    const int caption = lblLength->fontMetrics().horizontalAdvance(QString(lblLength->text()).remove(QLatin1Char('&')));
    left -= caption;
    lblLength->setGeometry(left, top + 4, caption, 13);
    return left;
}

// The time and its unit count only for a timed run.
void TfrmVornex::EnableLengthChoice(bool enabled)
{
    const bool timed = enabled && cboLength->currentIndex() == static_cast<int>(TRunLengthKind::Time);
    cboLength->setEnabled(enabled);
    edLength->setEnabled(timed);
    cboLengthUnit->setEnabled(timed);
}

void TfrmVornex::cboLengthChange()
{
    EnableLengthChoice(!EngineRunning());
}

TRunLength TfrmVornex::RunLengthFromWindow() const
{
    return {static_cast<TRunLengthKind>(cboLength->currentIndex()), cboIterations->currentText().toStdString(),
            edLength->text().toStdString(), static_cast<TTimeUnit>(cboLengthUnit->currentIndex())};
}

// A run of iterations counts them against the axis of the iteration count; a timed run counts
// its time, and one until Stop tells the time it has burned; both let the axis follow the lines.
void TfrmVornex::StartProgress(const TEngineSettings& settings)
{
    const TRunLengthKind kind = LengthKindOf(settings);
    GaugeProgress->SetMaxValue(kind == TRunLengthKind::Iterations ? static_cast<int>(*settings.Iterations)
                                                                  : GaugeSteps);
    GaugeProgress->SetProgress(0);
    GaugeProgress->SetCaption(kind == TRunLengthKind::UntilStop ? BurnedText(0.0, false) : QString());
    if (kind == TRunLengthKind::Iterations)
        ShowIterationAxis();
    else
        chartTestTimes->BottomAxis().SetAutomaticMaximum(true);
}

void TfrmVornex::ShowEngineProgress(const TSessionNews& news)
{
    const TBurnSession& session = *FEngine->Session;
    switch (LengthKindOf(session.Settings())) {
    case TRunLengthKind::Iterations:
        GaugeProgress->SetProgress(static_cast<int>(news.Overall.Done / static_cast<int64_t>(news.Cpus.size())));
        return;
    case TRunLengthKind::Time: {
        // A run that reached its time is whole, however late its first iteration started.
        const double share = news.Over && !session.StopRequested()
            ? 1.0
            : BurnedSeconds(session, news.Over) / *PlannedSeconds(session.Settings());
        GaugeProgress->SetProgress(static_cast<int>(GaugeSteps * std::min(share, 1.0)));
        return;
    }
    case TRunLengthKind::UntilStop: GaugeProgress->SetCaption(BurnedText(BurnedSeconds(session, news.Over), news.Over));
    }
}

} // namespace vornex
