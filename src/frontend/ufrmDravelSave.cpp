// The chart's points and picture as files, and the chart on paper.
#include <QFile>

#include "chart/TChart.h"
#include "frontend/ufrmDravel.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"
#include "report/DataFile.h"
#include "report/EngineReport.h"

namespace vornex {

namespace {

std::vector<TChartPoint> Points(const TLineSeries& series)
{
    std::vector<TChartPoint> points;
    points.reserve(static_cast<size_t>(series.Count()));
    for (int i = 0; i < series.Count(); ++i)
        points.push_back({series.XValue(i), series.YValue(i)});
    return points;
}

std::string LocalPath(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

} // namespace

void TfrmVornex::btnPrintClick()
{
    chartTestTimes->Print(QStringLiteral("chartTestTimes"));
}

void TfrmVornex::btnSaveGraphClick()
{
    SaveDialog1->Filter = QStringLiteral("Bitmap files (*.bmp)|*.BMP");
    if (SaveDialog1->Execute())
        chartTestTimes->SaveToBitmapFile(SaveDialog1->FileName);
}

// A file that cannot be created or written is reported like a bitmap's, so no one takes
// unsaved points for saved ones. After an engine run the file has a column per CPU.
void TfrmVornex::btnSaveDataClick()
{
    const TLineSeries& series = chartTestTimes->Series(0);
    SaveDialog1->Filter = QStringLiteral("text files (*.txt)|*.TXT");
    SaveDialog1->DefaultExt = QStringLiteral(".txt");
    SaveDialog1->FileName = QStringLiteral("Vornex.txt");
    if (!SaveDialog1->Execute())
        return;
    WriteFileReplacing(LocalPath(SaveDialog1->FileName),
                       FEngineOutcome ? DataFileColumns(WallTimesByCpu(FEngineOutcome->Run.Result), FormatSettings())
                                      : DataFileText(Points(series), FormatSettings()));
}

// The command-line tool's layout, so that one reader serves both.
void TfrmVornex::btnSaveJsonClick()
{
    if (!FEngineOutcome)
        return;
    SaveDialog1->Filter = QStringLiteral("JSON files (*.json)|*.JSON");
    SaveDialog1->DefaultExt = QStringLiteral(".json");
    SaveDialog1->FileName = QStringLiteral("Vornex.json");
    if (SaveDialog1->Execute())
        WriteFileReplacing(LocalPath(SaveDialog1->FileName),
                           EngineJson(FEngineOutcome->Run.Result, FEngineOutcome->Run.Summary, CurrentMachine()));
}

} // namespace vornex
