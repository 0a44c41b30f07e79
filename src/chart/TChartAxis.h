#pragma once

#include <QSharedPointer>
#include <functional>
#include <optional>

class QCPAxis;

namespace vornex {

struct TFormatSettings;
class TAxisTicker;

// Lowest and highest data value along one axis.
struct TDataExtent {
    double Low;
    double High;
};

// One axis of the chart. A bound under automatic scaling follows the data: Minimum and
// Maximum then read the fitted values, and switching automatic scaling off keeps them.
class TChartAxis {
public:
    // What the setters below have set, to be put back as a whole.
    struct TState {
        bool Automatic, AutomaticMinimum, AutomaticMaximum;
        double Minimum, Maximum, Increment;
    };

    // dataExtent yields nothing while there is no data.
    TChartAxis(QCPAxis* axis, const TFormatSettings& settings, std::function<std::optional<TDataExtent>()> dataExtent,
               std::function<void()> changed);

    bool Automatic() const { return FAutomatic; }
    void SetAutomatic(bool value);
    bool AutomaticMinimum() const { return FAutomaticMinimum; }
    void SetAutomaticMinimum(bool value);
    bool AutomaticMaximum() const { return FAutomaticMaximum; }
    void SetAutomaticMaximum(bool value);

    double Minimum() const { return Range().Low; }
    void SetMinimum(double value);
    double Maximum() const { return Range().High; }
    void SetMaximum(double value);
    // The desired step between labels; 0 lets the ticker choose.
    double Increment() const { return FIncrement; }
    void SetIncrement(double value);

    TState State() const;
    void Restore(const TState& state);

    // Hands the range and label step to the plot; called just before it draws.
    void Apply();

private:
    TDataExtent Range() const;
    void HoldFittedBounds();

    QCPAxis* FAxis;
    QSharedPointer<TAxisTicker> FTicker;
    std::function<std::optional<TDataExtent>()> FDataExtent;
    std::function<void()> FChanged;
    bool FAutomatic = true;
    bool FAutomaticMinimum = true;
    bool FAutomaticMaximum = true;
    double FMinimum = 0.0;
    double FMaximum = 0.0;
    double FIncrement = 0.0;
};

} // namespace vornex
