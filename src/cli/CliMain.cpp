#include "cli/CliMain.h"

#include <QApplication>
#include <memory>
#include <unistd.h>

#include "burn/DataFile.h"
#include "cli/BurnLoop.h"
#include "cli/ChartImage.h"
#include "cli/CliOptions.h"
#include "cli/Interrupt.h"
#include "cli/JsonReport.h"
#include "burn/Workloads.h"
#include "platform/qt/LocaleFormat.h"

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;

void Report(std::FILE* err, const std::string& message)
{
    std::fprintf(err, "vornex-cli: %s\n", message.c_str());
}

// Qt's notes about the desktop a headless machine lacks (no runtime directory, no session)
// would only clutter standard error; its errors still get through.
void QtErrorsOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "vornex-cli: %s\n", qPrintable(message));
}

// The chart is a widget, and a widget needs a QApplication; it never needs a display.
std::unique_ptr<QApplication> ApplicationForChart()
{
    if (QCoreApplication::instance())
        return nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QtErrorsOnly);
    static int argc = 1;
    static char name[] = "vornex-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

TRunRecord Burn(const TCliOptions& options, std::FILE* out, std::FILE* err)
{
    TStopWatch watch;
    TBurnRun burn(watch);
    burn.Begin();
    TIterationOutput output(out, ::isatty(::fileno(err)) ? err : nullptr, options.Iterations);
    const bool keepTimes = !options.DataFile.empty() || !options.JsonFile.empty() || !options.ChartFile.empty();
    return RunBurnLoop(burn, {options.Workload, options.N, options.Iterations, keepTimes}, output,
                       InterruptRequested);
}

std::string DataText(const TRunRecord& run, const TFormatSettings& settings)
{
    std::vector<TChartPoint> points;
    points.reserve(run.Times.size());
    for (size_t i = 0; i < run.Times.size(); ++i)
        points.push_back({static_cast<double>(i), run.Times[i]});
    return DataFileText(points, settings);
}

// Every file asked for is attempted; false when any failed.
bool WriteFiles(const TCliOptions& options, const TRunRecord& run, const TFormatSettings& settings,
                std::FILE* err)
{
    bool written = true;
    const auto write = [&](const std::string& fileName, const auto& contents) {
        if (fileName.empty())
            return;
        try {
            WriteFileReplacing(fileName, contents());
        } catch (const std::exception& error) {
            Report(err, error.what());
            written = false;
        }
    };
    write(options.DataFile, [&] { return DataText(run, settings); });
    write(options.JsonFile, [&] { return RunJson(options, CurrentMachine(), run); });
    write(options.ChartFile, [&] {
        return RenderChart(ChartTitle(options.Workload, options.N, settings), run, settings,
                           *ChartImageFormat(options.ChartFile));
    });
    return written;
}

int Run(const TCliOptions& options, std::FILE* out, std::FILE* err)
{
    const std::unique_ptr<QApplication> application =
        options.ChartFile.empty() ? nullptr : ApplicationForChart();
    const TFormatSettings settings = LocaleFormatSettings();
    InstallInterruptHandler();
    TRunRecord run;
    try {
        run = Burn(options, out, err);
    } catch (const std::exception& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    std::fputs(SummaryText(run, settings).c_str(), out);
    std::fflush(out);
    if (!WriteFiles(options, run, settings, err))
        return ExitFailure;
    if (std::ferror(out)) {
        Report(err, "cannot write to standard output");
        return ExitFailure;
    }
    return run.Interrupted ? ExitInterrupted : 0;
}

} // namespace

int RunCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    TCliOptions options;
    try {
        options = ParseOptions(args);
    } catch (const EUsage& error) {
        Report(err, error.Message());
        std::fputs("Try 'vornex-cli --help' for more information.\n", err);
        return ExitUsage;
    }
    if (options.Help || options.Version) {
        std::fputs((options.Help ? HelpText() : VersionText() + "\n").c_str(), out);
        return 0;
    }
    return Run(options, out, err);
}
