// Destination paths for names that come from a peer.
#include "common/FileUtil.h"

#include "platform/QtLog.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

constexpr const char* kTag = "FileUtil";

bool isAcceptablePiece(const QString& piece)
{
    if (piece == QLatin1String(".") || piece == QLatin1String(".."))
        return false;
    for (const QChar c : piece) {
        if (c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

std::optional<QString> refuse(const QString& relativeName, const char* why)
{
    VQ_LOG_WARN(kTag) << "Refused destination name \"" << relativeName << "\": " << why;
    return std::nullopt;
}

} // namespace

namespace FileUtil {

std::optional<QString> safeDestinationPath(const QString& root, const QString& relativeName)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty() || !QFileInfo(canonicalRoot).isDir())
        return refuse(relativeName, "the destination folder does not exist");
    if (relativeName.isEmpty())
        return refuse(relativeName, "empty name");

    // A leading "/" marks a name relative to the root (folder transfers are
    // written that way); it never means the file-system root.
    const QStringList pieces = relativeName.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return refuse(relativeName, "no file name");
    QString path = canonicalRoot;
    for (const QString& piece : pieces) {
        if (!isAcceptablePiece(piece))
            return refuse(relativeName, "a piece that leaves the folder or cannot name a file");
        path += u'/' + piece;
        if (QFileInfo(path).isSymLink())
            return refuse(relativeName, "a piece is a symbolic link");
    }
    return path;
}

} // namespace FileUtil
