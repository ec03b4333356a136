// veloquin-support-tool: gathers the suite's logs, new crash reports and the MTP
// library's logs into one archive while the user reproduces a problem.
#include "CrashReporter/CrashHandler.h"
#include "SupportTool/SupportToolController.h"
#include "SupportTool/SupportToolWindow.h"
#include "settings/Settings.h"

#include <QApplication>

int main(int argc, char** argv)
{
    CrashHandler::install(VQ_TOOLS_VERSION, "veloquin-support-tool");
    Settings::registerDefaults();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VeloquinSupportTool"));
    QApplication::setApplicationVersion(QStringLiteral(VQ_TOOLS_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    SupportToolController controller(SupportToolController::defaultSettings());
    SupportToolWindow window(controller);
    QObject::connect(&window, &SupportToolWindow::finished, &app, &QApplication::quit);
    window.show();
    return app.exec();
}
