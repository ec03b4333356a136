// The install prefix from the running executable's folder.
#include "platform/InstalledPaths.h"

#include "platform/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

QString installedBinDir() { return QString::fromLatin1(layout::kBinDir); }

QString installedRelativePath(InstalledFile file)
{
    switch (file) {
    case InstalledFile::UsbSupportInstaller:
        return QString::fromLatin1(layout::kUsbSupportInstaller);
    case InstalledFile::UsbSupportPolicy:
        return QString::fromLatin1(layout::kUsbSupportPolicy);
    case InstalledFile::Resources:
        return QString::fromLatin1(layout::kResources);
    case InstalledFile::LiveUpdateKey:
        return QString::fromLatin1(layout::kLiveUpdateKey);
    case InstalledFile::UserUnit:
        return QString::fromLatin1(layout::kUserUnit);
    case InstalledFile::UdevRule:
        return QString::fromLatin1(layout::kUdevRule);
    case InstalledFile::ConnLib:
        return QString::fromLatin1(layout::kConnLib);
    }
    return {};
}

QString installPrefixOf(const QString& programFolder)
{
    return QDir::cleanPath(programFolder + u'/' + QString::fromLatin1(layout::kPrefixFromBinDir));
}

QString installPrefix()
{
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return folder.isEmpty() ? QString() : installPrefixOf(folder);
}

QString installedPath(InstalledFile file)
{
    const QString prefix = installPrefix();
    return prefix.isEmpty() ? QString() : prefix + u'/' + installedRelativePath(file);
}

} // namespace platform
