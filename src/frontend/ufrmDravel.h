#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "burn/BurnSession.h"
#include "burn/Engine.h"
#include "burn/EngineResult.h"
#include "common/NumberFormat.h"
#include "frontend/RunLength.h"
#include "frontend/TSaveDialog.h"
#include "platform/Clocks.h"
#include "timing/TALMO_Common.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimer;

namespace vornex {

class TChart;
class TCpuTableModel;
class TGauge;
class TLineSeries;
struct TWorkload;
struct TAxisMove;
struct TRunRecord;
struct TRunStatistics;
struct TSessionNews;
struct TCpuNews;

// The face of the window's design, shared by the output window.
QFont DesignFont();

// The main window: choose a workload, its size n and the iteration count, burn, and read
// the times off the chart and the three result boxes. Burning on the window's own thread is
// the first of the CPU choices; the others run the multi-CPU engine, whose workers burn while
// the window watches their records and shows each CPU's times, its errors and the verdict.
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
    void btnStopClick();
    void btnSaveJsonClick();
    void cboCpusChange();
    void cboxSensorsClick();
    void cboLengthChange();

    void EnableControls(bool enabled);
    void FillNChoices();
    void ApplyIterations();

    const TFormatSettings& FormatSettings() const { return FFormatSettings; }

    // Every engine run from now on computes a wrong result in this iteration of this CPU: the
    // failure path, tried on a sound machine.
    void InjectFault(std::optional<TInjectedFault> fault) { FInjectedFault = std::move(fault); }
    // Engine runs from now on read the machine's files, sensors included, under this directory
    // instead of /sys: a sensor fixture's tree.
    void ReadSystemFilesUnder(const std::string& sysfsRoot) { FSysfsRoot = sysfsRoot; }
    bool EngineRunning() const { return FEngine != nullptr; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The item data of the CPU choices that name no single CPU.
    enum TCpuChoice : int { ThisThread = -1, EveryCpu = -2, OneCpuAtATime = -3 };
    static constexpr int DesignWidth = 642;
    static constexpr int DesignHeight = 391;
    // The engine panel lies at the right of the design while the screen has room for it, and
    // under the design where it has not.
    static constexpr int PanelMargin = 8;
    static constexpr int EnginePanelLeft = DesignWidth + PanelMargin;
    static constexpr int EnginePanelWidth = 600;
    static constexpr int WideWidth = EnginePanelLeft + EnginePanelWidth + PanelMargin;
    // Records are taken and shown as often as the chart may repaint.
    static constexpr int EngineTickMs = 33;

    struct TRunState;
    struct TEngineState;
    // What the last engine run left, for the chart and the saves: the finished session keeps
    // the records, which the chart reads in place.
    struct TEngineOutcome {
        std::unique_ptr<TBurnSession> Session;
        TRunOutcome Run;
    };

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
    QLabel* lblCpus;
    QComboBox* cboCpus;
    QPushButton* btnStop;
    QLabel* lblVerdict;
    QTableView* tblCpus;
    QLabel* lblErrors;
    QListWidget* lstErrors;
    QPushButton* btnSaveJson;
    QCheckBox* cboxSensors;
    QLabel* lblSensors;
    QLabel* lblKernel;
    QComboBox* cboKernel;
    QLabel* lblLength;
    QComboBox* cboLength;
    QLineEdit* edLength;
    QComboBox* cboLengthUnit;

    void CreateComponents();
    void CreateEngineComponents();
    void CreateCpuChoice();
    void CreateEnginePanel();
    void SetUpCpuTable();
    void CreateLengthChoice();
    int PlaceLengthChoice(int top, int right);
    void NameControls();
    void SetTabOrder();
    void ConnectEvents();
    void FormCreate(TPlatformClocks& clocks);
    void FormKeyPress(QKeyEvent* event);
    const TWorkload* CheckedWorkload() const;
    void SetTitle(const std::string& line);

    void PrepareRun(TRunState& run);
    void PlotIteration(TRunState& run, const TRunStatistics& statistics, long double time, const TAxisMove& move);
    void FinishRun(const TRunState& run, const TRunRecord& record);
    void ShowRunningResults(const TRunStatistics& statistics);
    void ShowMinMax();

    TEngineSettings EngineSettingsFromWindow() const;
    TRunLength RunLengthFromWindow() const;
    void StartProgress(const TEngineSettings& settings);
    void ShowEngineProgress(const TSessionNews& news);
    void ShowIterationAxis();
    void StartEngineRun();
    void EngineTick();
    void ShowNews(const TSessionNews& news);
    void ShowNewErrors(size_t index, const TCpuNews& news);
    void AddErrorRow(const TResultError& error, const QString& note);
    void ShowMachineSignals(const TEngineResult& result);
    void ShowSlowCpus(const TEngineResult& result, const TRunSummary& summary);
    void ShowEngineFigures(const TSessionNews& news);
    void FinishEngineRun();
    void ShowVerdict(const TEngineOutcome& outcome);
    void EnableChoices(bool enabled);
    void EnableLengthChoice(bool enabled);
    void ShowEnginePanel(bool visible);
    void FitEnginePanel();
    int PlaceEnginePanel(QPoint origin, int width, int tableHeight);
    void MoveOntoScreen();
    void ShowSensorColumns(bool shown);
    void ShowSensorFigures(const TEngineResult& result, const TRunSummary& summary);

    TFormatSettings FFormatSettings;
    TCpuTableModel* FCpuTable;
    QTimer* FEngineTimer;
    std::unique_ptr<TEngineState> FEngine;
    std::optional<TEngineOutcome> FEngineOutcome;
    std::optional<TInjectedFault> FInjectedFault;
    std::string FSysfsRoot = "/sys";
    // Read between the iterations of a run on the window's thread.
    bool FThreadStop = false;
};

} // namespace vornex
