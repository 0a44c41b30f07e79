// Start-up: the application object, the main window, the hidden output window, the event loop.
#include <QComboBox>
#include <QRadioButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/LocaleFormat.h"
#include "frontend/TALMO_Status.h"
#include "frontend/TApplication.h"
#include "frontend/uOutput.h"
#include "frontend/ufrmDravel.h"
#include "platform/Memory.h"
#include "platform/Process.h"

namespace vornex {
namespace {

bool HasDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

// Renders the window after a short burn, so it can be looked at without a display.
int SaveScreenshot(TfrmVornex& window, const char* fileName)
{
    window.findChild<QRadioButton*>(QStringLiteral("rbFib"))->setChecked(true);
    window.FillNChoices();
    window.findChild<QComboBox*>(QStringLiteral("cboN"))->setEditText(QStringLiteral("25"));
    window.cboNChange();
    window.show();
    window.btnBurnClick();
    if (!window.grab().save(QString::fromLocal8Bit(fileName))) {
        std::fprintf(stderr, "vornex: cannot write %s\n", fileName);
        return 1;
    }
    return 0;
}

} // namespace
} // namespace vornex

int main(int argc, char** argv)
{
    using namespace vornex;
    OpenClosedStandardDescriptors();
    ShareHeapUnderAddressLimit();
    const char* screenshot = argc == 3 && std::strcmp(argv[1], "--screenshot") == 0 ? argv[2] : nullptr;
    if (screenshot && !HasDisplay())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "vornex: no display found (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                     "Use vornex-cli to burn this machine in from the terminal.\n");
        return 2;
    }
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Vornex"));
    DefaultFormatSettings() = LocaleFormatSettings();
    InstallStatusWindowFactory();

    TfrmVornex frmVornex;
    // A malformed value is shown and left out: the window then runs as it would without one.
    Guarded([&] { frmVornex.InjectFault(InjectedFaultFromEnvironment()); });
    TfrmOutput frmOutput;
    if (screenshot)
        return SaveScreenshot(frmVornex, screenshot);
    frmVornex.show();
    return app.exec();
}
