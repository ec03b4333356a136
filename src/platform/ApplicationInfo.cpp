#include "platform/ApplicationInfo.h"

#include <QCoreApplication>

namespace platform {

QString applicationVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(VQ_APPLICATION_VERSION) : version;
}

} // namespace platform
