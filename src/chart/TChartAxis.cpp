/*
 * Works out the range and ticks of one plot axis from fixed bounds, the data's extent or a mix of
 * both. The setters store a value and call FChanged; Range computes the bounds afresh whenever
 * they are read, and Apply hands them to QCustomPlot and the increment to the ticker. While the
 * plot draws, the ticker picks the step and writes the labels. A stored change therefore shows
 * only after the next Apply.
 */
#include "chart/TChartAxis.h"

#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

#include "common/Exceptions.h"
#include "common/NumberFormat.h"

namespace vornex {

// Labels in "#,##0.###" while that tells the ticks apart, else with the decimals that show
// the step to two digits; with a fixed step, ticks at its multiples.
class TAxisTicker : public QCPAxisTicker {
public:
    explicit TAxisTicker(const TFormatSettings& settings) : FSettings(settings) {}

    void SetStep(double step) { FStep = step; }

protected:
    double getTickStep(const QCPRange& range) override
    {
        // QCustomPlot asks for the step before the labels, so it is kept here for
        // createLabelVector to choose its decimals by.
        FLastStep = ChooseStep(range);
        return FLastStep;
    }

    QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) override
    {
        QVector<QString> labels = Labels(ticks, LabelDecimals);
        // Ticks ascend, so equal labels stand side by side. With a step of 0.0004, 0 and 0.0004
        // look the same at three decimals, and the labels are made again with five.
        if (std::adjacent_find(labels.cbegin(), labels.cend()) != labels.cend())
            labels = Labels(ticks, StepDecimals(FLastStep));
        return labels;
    }

private:
    static constexpr double MaxTicks = 100.0;
    static constexpr int LabelDecimals = 3;
    static constexpr int MaxDecimals = 15;

    double ChooseStep(const QCPRange& range)
    {
        if (FStep <= 0.0)
            return QCPAxisTicker::getTickStep(range);
        // A step far too fine for the range would make a tick vector of billions.
        const double ticks = range.size() / FStep;
        // Widens the step by a whole factor, so ticks stay on multiples of FStep: a range of 250
        // with step 1 gives ceil(2.5) = 3, about 83 ticks.
        const double step = ticks > MaxTicks ? FStep * std::ceil(ticks / MaxTicks) : FStep;
        return std::isfinite(step) ? step : QCPAxisTicker::getTickStep(range);
    }

    static int StepDecimals(double step)
    {
        // Written as a negation so that NaN is caught as well.
        if (!(step > 0.0) || !std::isfinite(step))
            return LabelDecimals;
        // For 0.0004, -log10 is about 3.4, rounded up to 4, and one more digit makes 5.
        return std::clamp(static_cast<int>(std::ceil(-std::log10(step))) + 1, LabelDecimals, MaxDecimals);
    }

    QVector<QString> Labels(const QVector<double>& ticks, int decimals) const
    {
        QVector<QString> labels;
        labels.reserve(ticks.size());
        for (double tick : ticks)
            labels.append(QString::fromStdString(FormatGrouped(tick, decimals, FSettings)));
        return labels;
    }

    // A reference, so changed separators show in the next labels without the ticker being told.
    const TFormatSettings& FSettings;
    double FStep = 0.0;
    double FLastStep = 0.0;
};

TChartAxis::TChartAxis(QCPAxis* axis, const TFormatSettings& settings,
                       std::function<std::optional<TDataExtent>()> dataExtent, std::function<void()> changed)
    : FAxis(axis), FTicker(new TAxisTicker(settings)), FDataExtent(std::move(dataExtent)), FChanged(std::move(changed))
{
    FAxis->setTicker(FTicker);
}

void TChartAxis::SetAutomatic(bool value)
{
    // Has to come before the flags change, because Range reads them to tell fitted bounds from
    // fixed ones.
    HoldFittedBounds();
    FAutomatic = value;
    FAutomaticMinimum = value;
    FAutomaticMaximum = value;
    FChanged();
}

void TChartAxis::SetAutomaticMinimum(bool value)
{
    HoldFittedBounds();
    FAutomaticMinimum = value;
    // FAutomatic is set only while both bounds are automatic: either one leaving clears it, and
    // the second one returning sets it again.
    if (!value)
        FAutomatic = false;
    else if (FAutomaticMaximum)
        FAutomatic = true;
    FChanged();
}

void TChartAxis::SetAutomaticMaximum(bool value)
{
    HoldFittedBounds();
    FAutomaticMaximum = value;
    if (!value)
        FAutomatic = false;
    else if (FAutomaticMinimum)
        FAutomatic = true;
    FChanged();
}

void TChartAxis::SetMinimum(double value)
{
    // Checks against the maximum in effect, fitted or fixed. To move from 0..1 to 5..9 the maximum
    // must be set first, as a minimum of 5 is refused while the maximum is 1.
    if (value > Maximum())
        throw EInvalidOperation("Axis Minimum Value must be <= Maximum");
    // Has no effect on the range while the minimum is automatic, and HoldFittedBounds then
    // overwrites it.
    FMinimum = value;
    FChanged();
}

void TChartAxis::SetMaximum(double value)
{
    if (value < Minimum())
        throw EInvalidOperation("Axis Maximum Value must be >= Minimum");
    FMaximum = value;
    FChanged();
}

void TChartAxis::SetIncrement(double value)
{
    // The negated test refuses NaN along with negative values.
    if (!(value >= 0.0))
        throw EInvalidOperation("Axis increment must be >= 0");
    FIncrement = value;
    FChanged();
}

TChartAxis::TState TChartAxis::State() const
{
    return {FAutomatic, FAutomaticMinimum, FAutomaticMaximum, FMinimum, FMaximum, FIncrement};
}

// Writes the fields directly: the setters could refuse a bound halfway through, or replace it with
// a fitted one. The change is reported once, when the state is whole.
void TChartAxis::Restore(const TState& state)
{
    FAutomatic = state.Automatic;
    FAutomaticMinimum = state.AutomaticMinimum;
    FAutomaticMaximum = state.AutomaticMaximum;
    FMinimum = state.Minimum;
    FMaximum = state.Maximum;
    FIncrement = state.Increment;
    FChanged();
}

void TChartAxis::Apply()
{
    auto [low, high] = Range();
    if (!(high > low)) {
        // The plot cannot show an empty range; open it around the single value.
        const double pad = low == 0.0 ? 0.5 : std::abs(low) * 0.05;
        // A lone value of 20 opens to 19..21, and 0 to -0.5..0.5.
        low -= pad;
        high += pad;
    }
    FAxis->setRange(low, high);
    FTicker->SetStep(FIncrement);
}

// Without data the automatic range is 0..1; an automatic bound never crosses a fixed one.
TDataExtent TChartAxis::Range() const
{
    const TDataExtent data = FDataExtent().value_or(TDataExtent{0.0, 1.0});
    double low = FAutomaticMinimum ? data.Low : FMinimum;
    double high = FAutomaticMaximum ? data.High : FMaximum;
    // With a fixed maximum of 5 and data starting at 8, the minimum becomes 5.
    if (FAutomaticMinimum && !FAutomaticMaximum)
        low = std::min(low, high);
    // With a fixed minimum of 10 and data ending at 7, the maximum becomes 10.
    if (FAutomaticMaximum)
        high = std::max(high, low);
    return {low, high};
}

// A bound leaving automatic scaling stays where the fit put it.
void TChartAxis::HoldFittedBounds()
{
    // Both bounds are read before either field is written. A bound that is already fixed gets its
    // own value back.
    const TDataExtent range = Range();
    FMinimum = range.Low;
    FMaximum = range.High;
}

} // namespace vornex
