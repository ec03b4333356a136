// veloquin-uninstall: removes the suite, its user data and autostart entry, and the
// drivers unless another product of ours still needs them.
#include "CrashReporter/CrashHandler.h"
#include "Uninstaller/UninstallController.h"
#include "Uninstaller/UninstallerUsageReport.h"
#include "Uninstaller/UninstallerWindow.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

int main(int argc, char** argv)
{
    CrashHandler::install(VQ_TOOLS_VERSION, "veloquin-uninstall");
    Settings::registerDefaults();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Uninstaller"));
    QApplication::setApplicationVersion(QStringLiteral(VQ_TOOLS_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    UninstallController controller(UninstallController::defaultSettings());
    UninstallerWindow window(controller);
    QObject::connect(&window, &UninstallerWindow::finished, &app, &QApplication::quit);
    window.show();
    if (QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    // Counted once launching is over; the window waits for the answer.
    QTimer::singleShot(0, [] { UninstallerUsageReport::sendUsageData(QStringLiteral(VQ_TOOLS_VERSION)); });
    return app.exec();
}
