#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "common/NumberFormat.h"
#include "frontend/TSaveDialog.h"
#include "platform/Clocks.h"
#include "timing/TALMO_Common.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vornex {

class TChart;
class TGauge;
class TLineSeries;
enum class TWorkload : uint8_t;
struct TAxisMove;
struct TRunRecord;
struct TRunStatistics;

// The face of the window's design, shared by the output window.
QFont DesignFont();

// The main window: choose a workload, its size n and the iteration count, burn, and read
// the times off the chart and the three result boxes.
class TfrmVornex : public QWidget {
    Q_OBJECT

public:
    explicit TfrmVornex(TPlatformClocks& clocks = SystemClocks(), QWidget* parent = nullptr);
    ~TfrmVornex() override;

    // The chart's one series, which the burn fills and the saves read.
    TLineSeries* Series1;
    TSaveDialog* SaveDialog1 = new TSaveDialog(this);

    std::unique_ptr<TStopWatch> BurnWatch;
    int32_t N = 0;
    int32_t IterationCount = 0;

    void btnBurnClick();
    void btnScaleClick();
    void rbWhetstoneClick();
    void cboIterationsChange();
    void BitBtn1Click();
    void btnPrintClick();
    void btnSaveGraphClick();
    void btnSaveDataClick();
    void cboNChange();

    void EnableControls(bool enabled);
    void FillNChoices();
    void ApplyIterations();

    const TFormatSettings& FormatSettings() const { return FFormatSettings; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TRunState;

    // The controls, each named after its field: tests and tools find them by that name.
    TGauge* GaugeProgress;
    QPushButton* btnBurn;
    QLineEdit* edBandwidth;
    QLineEdit* edTotalTime;
    TChart* chartTestTimes;
    QLabel* lblIterations;
    QComboBox* cboIterations;
    QCheckBox* cboxGraphRealTime;
    QLineEdit* edMinMax;
    QPushButton* btnScale;
    QLabel* lblN;
    QComboBox* cboN;
    QRadioButton* rbFib;
    QRadioButton* rbWhetstone;
    QRadioButton* rbPi;
    QPushButton* BitBtn1;
    QPushButton* btnSaveGraph;
    QPushButton* btnSaveData;
    QFrame* Panel1;
    QPushButton* btnPrint;

    void CreateComponents();
    void NameControls();
    void SetTabOrder();
    void ConnectEvents();
    void FormCreate(TPlatformClocks& clocks);
    void FormKeyPress(QKeyEvent* event);
    TWorkload CheckedWorkload() const;
    void SetTitle(const std::string& line);

    void PrepareRun(TRunState& run);
    void PlotIteration(TRunState& run, const TRunStatistics& statistics, long double time, const TAxisMove& move);
    void FinishRun(const TRunState& run, const TRunRecord& record);
    void ShowRunningResults(const TRunStatistics& statistics);
    void ShowMinMax();

    TFormatSettings FFormatSettings;
};

} // namespace vornex
