// veloquin-crash-reporter: watches the processes that register with it, offers
// their crash reports for sending and uploads the usage statistics when the
// application ends; quits by itself when nothing is left to watch.
#include "CrashReporter/CrashHandler.h"
#include "CrashReporter/CrashLogMonitor.h"
#include "CrashReporter/CrashReporterService.h"
#include "CrashReporter/LogWindowController.h"
#include "platform/ApplicationInfo.h"
#include "platform/Log.h"
#include "settings/Settings.h"

#include <QApplication>

int main(int argc, char** argv)
{
    CrashHandler::install(VQ_TOOLS_VERSION, "veloquin-crash-reporter");
    Settings::registerDefaults();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VeloquinCrashReporter"));
    QApplication::setApplicationVersion(QStringLiteral(VQ_TOOLS_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    VQ_LOG_INFO("CrashReport") << "veloquin-crash-reporter started";

    // The monitor uploads the usage file when the application ends, and
    // cuts an upload still running short when the program ends.
    CrashLogMonitor monitor(CrashLogMonitor::Environment{});
    CrashReporterService service(monitor);
    if (!service.registerName() || !monitor.start())
        return 0;
    LogWindowController window;
    monitor.setLogWindowC(&window);
    // Reports written while no reporter ran (the application crashed before
    // it could start one, or this program was not running) wait unanswered.
    monitor.scanMissedCrash();
    QObject::connect(&monitor, &CrashLogMonitor::idleTimeout, &app, &QApplication::quit);
    return app.exec();
}
