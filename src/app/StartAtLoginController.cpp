// Reading and writing the autostart entry.
#include "app/StartAtLoginController.h"

#include "app/DesktopEntryExec.h"
#include "platform/QtLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace {

const char* const kTag = "StartAtLoginController";

// The Exec value of the main group, or nothing when the entry is hidden.
std::optional<QString> execValue(const QByteArray& content)
{
    bool inMainGroup = false;
    std::optional<QString> exec;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
    }
    return exec;
}

} // namespace

StartAtLoginController& StartAtLoginController::sharedInstance()
{
    static StartAtLoginController controller;
    return controller;
}

StartAtLoginController::StartAtLoginController(QString autostartFolder)
    : m_folder(std::move(autostartFolder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString StartAtLoginController::appURL() { return QCoreApplication::applicationFilePath(); }

QString StartAtLoginController::entryPath() const { return m_folder + QStringLiteral("/veloquin.desktop"); }

bool StartAtLoginController::willStartAtLogin(const QString& executablePath) const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const std::optional<QString> exec = execValue(file.read(64 * 1024));
    if (!exec)
        return false;
    const QStringList arguments = DesktopEntryExec::splitArguments(*exec);
    return !arguments.isEmpty() && arguments.first() == executablePath;
}

void StartAtLoginController::setStartAtLoginEnabled(const QString& executablePath, bool enabled)
{
    const bool listed = willStartAtLogin(executablePath);
    const bool exists = QFile::exists(entryPath());
    if (exists && !QFile(entryPath()).open(QIODevice::ReadOnly)) {
        VQ_LOG_WARN(kTag) << "the autostart entry cannot be read; left unchanged";
        return;
    }
    if (enabled && !listed) {
        QDir().mkpath(m_folder);
        QSaveFile file(entryPath());
        if (!file.open(QIODevice::WriteOnly)) {
            VQ_LOG_WARN(kTag) << "the autostart entry cannot be written";
            return;
        }
        const QString content = QStringLiteral("[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=Veloquin\n"
                                               "Exec=%1\n"
                                               "Icon=veloquin\n"
                                               "Terminal=false\n"
                                               "X-GNOME-Autostart-enabled=true\n")
                                    .arg(DesktopEntryExec::quoteArgument(executablePath));
        file.write(content.toUtf8());
        if (!file.commit())
            VQ_LOG_WARN(kTag) << "the autostart entry cannot be written";
    } else if (!enabled && listed) {
        if (!QFile::remove(entryPath()))
            VQ_LOG_WARN(kTag) << "the autostart entry cannot be removed";
    }
}
