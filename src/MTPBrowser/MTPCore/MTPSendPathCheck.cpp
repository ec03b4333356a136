// Precomposed source paths and the links that stand in for decomposed ones.
#include "MTPBrowser/MTPCore/MTPSendPathCheck.h"

#include "platform/QtLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds a path for a source file that opens in composed form. If the composed path does not open,
// a symbolic link with the composed name is placed under linkRoot and points at the path as given.
// Links are remembered in m_links until removeLinks deletes them; m_lock covers both steps.
constexpr const char* kTag = "MTPSDKWrapper";

bool opensForReading(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

// Makes every missing folder of `path` below the link root, owner-only.
bool makeFolders(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    // mkpath leaves the modes to the umask, so they are set afterwards, from the deepest folder up
    // to the link root itself.
    for (QString folder = path; folder.startsWith(MTPSendPathCheck::linkRoot()) && folder.size() > 1;
         folder = QFileInfo(folder).path())
        chmod(QFile::encodeName(folder).constData(), 0700);
    return true;
}

} // namespace

QString MTPSendPathCheck::linkRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Nortavo/Lumo/Temp");
}

QString MTPSendPathCheck::validateFilePathForMtp(const QString& sourcePath)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const QString composed = sourcePath.normalized(QString::NormalizationForm_C);
    if (opensForReading(composed))
        return composed;
    const QString absolute = QDir::cleanPath(QFileInfo(composed).absoluteFilePath());
    // The source's folders are mirrored below the root, so /a/x.txt and /b/x.txt get separate
    // links.
    const QString folder = linkRoot() + QFileInfo(absolute).path();
    if (!makeFolders(folder))
        return {};
    const QString link = folder + QLatin1Char('/') + QFileInfo(absolute).fileName();
    const QByteArray linkBytes = QFile::encodeName(link);
    const QString target = QFileInfo(sourcePath).absoluteFilePath();
    const QByteArray targetBytes = QFile::encodeName(target);
    // An existing link stays when it points at this source; one pointing elsewhere is replaced.
    QFileInfo existing(link);
    if (existing.isSymLink() && existing.symLinkTarget() != target)
        unlink(linkBytes.constData());
    // A fresh QFileInfo is needed, as the earlier one may still hold the state from before unlink.
    if (!QFileInfo(link).isSymLink() && symlink(targetBytes.constData(), linkBytes.constData()) != 0)
        return {};
    VQ_LOG_INFO(kTag) << "composing error detected, using symbolic link: " << link;
    VQ_LOG_INFO(kTag) << "symbolic link created: " << link;
    if (!m_links.contains(link))
        m_links.append(link);
    // A link that does not open is already listed, so removeLinks still clears it.
    return opensForReading(link) ? link : QString();
}

void MTPSendPathCheck::removeLinks()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const QString& link : std::as_const(m_links))
        if (QFileInfo(link).isSymLink())
            unlink(QFile::encodeName(link).constData());
    m_links.clear();
}
