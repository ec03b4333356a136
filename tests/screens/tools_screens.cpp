// Screens of the auxiliary tools: the crash alert and report window, the
// support tool and the uninstaller's states.
#include "ScreenRegistry.h"

#include "CrashReporter/LogWindowController.h"
#include "SupportTool/SupportToolController.h"
#include "SupportTool/SupportToolWindow.h"
#include "Uninstaller/UninstallController.h"
#include "Uninstaller/UninstallerWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QByteArray kReport =
    "Process:               veloquin [4242]\n"
    "Path:                  /usr/bin/veloquin\n"
    "Version:               3.0.1\n\n"
    "Date/Time:             2026-12-14 10:15:00\n\n"
    "Exception Type:  SIGSEGV\n"
    "Exception Codes: SEGV_MAPERR at 0x0000000000000000\n\n"
    "Crashed Thread:        0\n\n"
    "Thread 0 Crashed:\n"
    "0   veloquin                       0x000055d0c0a1b2c3 _ZN10PSSSession4stopEv + 12\n"
    "1   veloquin                       0x000055d0c0a1c000 _ZN14ZROperator4stopEv + 48\n"
    "2   libQt6Core.so.6                0x00007f00aa001000 _ZN7QObject5eventEP6QEvent + 310\n"
    "3   libc.so.6                      0x00007f00ab045305 __libc_start_main + 133\n";

std::unique_ptr<QWidget> logWindow(int reports)
{
    QTemporaryDir dir;
    auto window = std::make_unique<LogWindowController>(nullptr, [](const QStringList&, std::function<void()> done) { done(); });
    const char* names[] = {"veloquin", "vq_conn_service", "veloquin-support-tool"};
    for (int i = 0; i < reports; ++i) {
        const QString path = QStringLiteral("/home/user/.local/state/Veloquin/CrashReports/%1_2026-12-14-1015%2_desk.crash")
                                 .arg(QLatin1String(names[i]))
                                 .arg(i, 2, 10, QLatin1Char('0'));
        const QString file = dir.filePath(QString::number(i));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(kReport);
        f.close();
        QFile::rename(file, dir.filePath(QFileInfo(path).fileName()));
        window->addCrashLog(QLatin1String(names[i]), dir.filePath(QFileInfo(path).fileName()), QDateTime::currentDateTime());
    }
    window->updateContents();
    window->answerAlert(true);
    return window;
}

UninstallController::Settings uninstallSettings(bool otherProduct)
{
    UninstallController::Settings s;
    s.prefix = QStringLiteral("/nonexistent");
    // A program every system has stands in for the other product.
    s.otherProduct = otherProduct ? QStringLiteral("sh") : QStringLiteral("no-such-product-here");
    return s;
}

std::unique_ptr<QWidget> uninstaller(bool otherProduct, const std::function<void(UninstallController&)>& state = {})
{
    auto* controller = new UninstallController(uninstallSettings(otherProduct));
    auto window = std::make_unique<UninstallerWindow>(*controller);
    controller->setParent(window.get());
    if (state)
        state(*controller);
    return window;
}

} // namespace

VQ_SCREEN(toolsCrashAlert, "tools_crash_alert", "crash alert, the application quit unexpectedly")
{
    return std::unique_ptr<QWidget>(LogWindowController::createCrashAlert(QStringLiteral("veloquin")));
}

VQ_SCREEN(toolsLogWindowOne, "tools_crash_log_window_one", "crash report window, one report")
{
    return logWindow(1);
}

VQ_SCREEN(toolsLogWindowThree, "tools_crash_log_window_three", "crash report window, page 1 of 3")
{
    return logWindow(3);
}

namespace {

// The support tool with no process list, so that what runs on this machine
// does not count, and its application at applicationPath.
std::unique_ptr<SupportToolWindow> supportTool(const QString& applicationPath,
                                               SupportToolWindow::SaveChooser chooser = {})
{
    SupportToolController::Settings settings;
    settings.reportsFolder = QDir::tempPath() + QStringLiteral("/vq-screens-reports");
    settings.procRoot = QDir::tempPath() + QStringLiteral("/vq-screens-no-proc");
    settings.applicationPath = applicationPath;
    auto* controller = new SupportToolController(settings);
    auto window = std::make_unique<SupportToolWindow>(*controller, std::move(chooser));
    controller->setParent(window.get());
    return window;
}

} // namespace

VQ_SCREEN(toolsSupportTool, "tools_support_tool", "support tool window, idle")
{
    return supportTool(QString());
}

VQ_SCREEN(toolsSupportToolLaunchFailed, "tools_support_tool_launch_failed",
          "support tool window, Start could not launch the application")
{
    auto window = supportTool(QStringLiteral("/opt/veloquin/bin/veloquin"));
    window->onButtonStart();
    return window;
}

VQ_SCREEN(toolsSupportToolSaveFailed, "tools_support_tool_save_failed",
          "support tool window, the archive could not be written and the logs are kept")
{
    // The chosen place is one that takes no new files.
    auto window = supportTool(QStringLiteral("/bin/true"), [](QWidget*, const QString&, const QString&,
                                                              std::function<void(const QString&)> done) {
        done(QStringLiteral("/proc/VeloquinLog_20250314_101500.zip"));
    });
    window->onButtonStart();
    window->onButtonStop();
    return window;
}

VQ_SCREEN(toolsUninstaller, "tools_uninstaller", "uninstaller, question without the drivers box")
{
    return uninstaller(false);
}

VQ_SCREEN(toolsUninstallerDrivers, "tools_uninstaller_drivers", "uninstaller, question with the drivers box")
{
    return uninstaller(true);
}

VQ_SCREEN(toolsUninstallerProgress, "tools_uninstaller_progress", "uninstaller, removing the application")
{
    return uninstaller(false, [](UninstallController& c) {
        emit c.ready();
        emit c.progressChanged(30);
        emit c.statusChanged(QStringLiteral("MSG_UninstallingVeloquinApp"));
    });
}

VQ_SCREEN(toolsUninstallerDone, "tools_uninstaller_done", "uninstaller, removed")
{
    return uninstaller(false, [](UninstallController& c) {
        emit c.ready();
        emit c.progressChanged(60);
        emit c.completed(true, {});
    });
}

VQ_SCREEN(toolsUninstallerFailed, "tools_uninstaller_failed", "uninstaller, a removal failed")
{
    return uninstaller(false, [](UninstallController& c) {
        emit c.ready();
        emit c.progressChanged(50);
        emit c.completed(false, {QStringLiteral("/usr/local/bin/veloquin"),
                                 QStringLiteral("/usr/local/lib/systemd/user/vq_conn_service.service")});
    });
}
