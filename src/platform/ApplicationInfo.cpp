#include "platform/ApplicationInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

QString applicationVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(VQ_APPLICATION_VERSION) : version;
}

QString suiteProgramPath(const QString& name, const QString& buildArea, const QString& programFolder)
{
    const QDir here(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder);
    const QString installed = here.filePath(name);
    const auto runnable = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    if (runnable(installed))
        return installed;
    const QString built = QDir::cleanPath(here.filePath(QStringLiteral("../%1/%2").arg(buildArea, name)));
    return runnable(built) ? built : installed;
}

} // namespace platform
