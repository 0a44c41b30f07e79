#include <QApplication>
#include <cstdio>
#include <memory>

#include "chart/ChartImage.h"
#include "cli/ChartOutput.h"

namespace vornex {

namespace {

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

} // namespace

bool ChartsSupported()
{
    return true;
}

std::string ChartFileBytes(const std::string& title, const TRunRecord& run, const TFormatSettings& settings,
                           TImageFormat format)
{
    const std::unique_ptr<QApplication> application = ApplicationForChart();
    return RenderChart(title, run, settings, format);
}

} // namespace vornex
