// The veloquin program: the application object, its delegate and the services
// that exist so far, then the launch steps and the event loop.
#include "CrashReporter/CrashHandler.h"
#include "app/AbruptEnd.h"
#include "app/VeloquinProgram.h"
#include "app/ZRApplication.h"
#include "live_update/LiveUpdateController.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QProxyStyle>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Input sharing and mirroring need X11 (XWayland on a Wayland desktop), so the
// xcb platform is taken unless the user chose one.
void useXcbUnlessChosen(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
}

// Tool tips show after 400 ms.
class ApplicationStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 400;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The display is gone: what was handed to the disk is written and the
// process ends at once, without tearing down windows and controllers under a
// dead display.
[[noreturn]] void endForLostDisplay()
{
    std::fprintf(stderr, "[ZRApplication] the display went away: ending without tearing down\n");
    AbruptEnd::endAfterPendingWrites(1);
}

} // namespace

int main(int argc, char** argv)
{
    CrashHandler::install(VQ_APPLICATION_VERSION, "veloquin");
    Settings::registerDefaults();
    LiveUpdateController::registerDefaults();
    useXcbUnlessChosen(argc, argv);
    // Xlib ends the process with exit() on whichever thread's connection saw
    // the display go, also once the event loop has ended and the program is
    // tearing down: static destruction would then run on that thread while
    // the others go on. It ends the same way instead. Installed before any
    // worker opens a connection, so that the workers' own handling of a lost
    // connection (which ends only their loops) comes in front of it.
    XSetIOErrorHandler([](Display*) -> int { endForLostDisplay(); });
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veloquin"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(new ApplicationStyle);

    return VeloquinProgram::assembleAndRun([](VeloquinProgram::Assembly& program) {
        // Qt ends the process with exit() when the display goes away. The
        // windows and their controllers must not then be torn down by static
        // destruction under a dead display: the settings are written and the
        // process ends at once. Registered last, so it runs before any of them.
        static std::atomic<bool> ranToTheEnd{false};
        std::atexit([] {
            if (!ranToTheEnd.load())
                endForLostDisplay();
        });
        const int code = program.application->run();
        ranToTheEnd = true;
        return code;
    });
}
