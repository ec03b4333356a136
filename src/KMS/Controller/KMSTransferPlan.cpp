// Offer filtering, folder-set placement and duplicate naming.
#include "KMS/Controller/KMSTransferPlan.h"

#include "common/FileUtil.h"

#include <QFileInfo>

namespace kmsplan {
namespace {

// Decides which entries of a file set are kept and which names and paths they get, while creating
// nothing on disk itself. Offers are filtered by name before sending; received sets are split into
// folders and files with target paths, and colliding names get a number. Destination paths are
// built through FileUtil::safeDestinationPath(), whose empty result means no path. Answers reflect
// the disk at the moment of the call, so they should be used soon after.
const QString kFolderMark = QStringLiteral(":@@:");

bool exists(const QString& path)
{
    // A dangling link still occupies the name.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

} // namespace

OfferEntries filterOfferEntries(const QList<QUrl>& candidates, bool folderSet, int maxNameLength)
{
    OfferEntries result;
    for (const QUrl& url : candidates) {
        const QFileInfo info(url.toLocalFile().isEmpty() ? url.path() : url.toLocalFile());
        if (!folderSet && info.suffix() == QLatin1String("textClipping"))
            continue;
        // The last suffix is left out of the length: "a.tar.gz" counts as the 5 characters of
        // "a.tar". Only these entries are counted as invalid; skipped clippings are not.
        if (info.completeBaseName().size() > maxNameLength) {
            ++result.invalidNames;
            continue;
        }
        result.kept << url;
    }
    return result;
}

bool isFolderEntry(const KMSFileInfo& entry)
{
    // Both tests are needed, so that an ordinary empty file remains a file.
    return entry.fileSize() == 0 && entry.fileName().endsWith(kFolderMark);
}

bool holdsFolders(const QList<std::shared_ptr<KMSFileInfo>>& entries)
{
    for (const auto& entry : entries)
        if (entry && (entry->fileName().contains(u'/') || entry->fileName().endsWith(kFolderMark)))
            return true;
    return false;
}

// files and filePaths run in parallel: a file without a usable path keeps its place with an empty
// string, while such a folder is left out. If "Photos" exists, "Photos/a/b.jpg" is planned as
// "Photos (1)/a/b.jpg".
FolderPlan planFolderSet(const QString& destination, const QList<std::shared_ptr<KMSFileInfo>>& entries)
{
    FolderPlan plan;
    for (const auto& entry : entries) {
        if (!entry)
            continue;
        QString name = entry->fileName();
        const bool folder = isFolderEntry(*entry);
        if (folder)
            name.chop(kFolderMark.size());
        const qsizetype slash = name.indexOf(u'/');
        const QString top = slash < 0 ? name : name.left(slash);
        const QString rest = slash < 0 ? QString() : name.mid(slash);

        // The numbered top folder is chosen among free names; folders are
        // made only after the whole set, so one top keeps one number.
        QString path;
        for (int k = 0; k < 10000; ++k) {
            const QString candidate = k == 0 ? top : QStringLiteral("%1 (%2)").arg(top).arg(k);
            const std::optional<QString> base = FileUtil::safeDestinationPath(destination, candidate);
            if (!base)
                break;
            // Only the top name is tested, so a set never merges into an existing folder.
            if (!exists(*base)) {
                const std::optional<QString> full = FileUtil::safeDestinationPath(destination, candidate + rest);
                path = full.value_or(QString());
                break;
            }
        }
        if (folder) {
            if (!path.isEmpty())
                plan.folders << path;
        } else {
            plan.files << entry;
            plan.filePaths << path;
        }
    }
    return plan;
}

qint64 countExisting(const QString& destination, const QList<std::shared_ptr<KMSFileInfo>>& entries)
{
    qint64 count = 0;
    for (const auto& entry : entries) {
        if (!entry)
            continue;
        const std::optional<QString> path = FileUtil::safeDestinationPath(destination, entry->fileName());
        if (path && exists(*path))
            ++count;
    }
    return count;
}

// Only the last suffix stays behind the number: "a.tar.gz" becomes "a.tar(1).gz", or "a.tar(2).gz"
// if that is taken.
QString keepBothName(const QString& destination, const QString& name)
{
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    auto numbered = [&](int n) {
        return suffix.isEmpty() ? QStringLiteral("%1(%2)").arg(base).arg(n)
                                : QStringLiteral("%1(%2).%3").arg(base).arg(n).arg(suffix);
    };
    for (int n = 1; n < 100000; ++n) {
        const std::optional<QString> path = FileUtil::safeDestinationPath(destination, numbered(n));
        if (!path || !exists(*path))
            return numbered(n);
    }
    return numbered(100000);
}

} // namespace kmsplan
