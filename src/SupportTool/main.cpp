// veloquin-support-tool: gathers the suite's logs, new crash reports and the MTP
// library's logs into one archive while the user reproduces a problem.
#include "CrashReporter/CrashHandler.h"
#include "SupportTool/SupportToolProgram.h"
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
    SupportToolProgram program(SupportToolController::defaultSettings());
    QObject::connect(&program, &SupportToolProgram::finished, &app, &QApplication::quit);
    program.launch();
    return app.exec();
}
