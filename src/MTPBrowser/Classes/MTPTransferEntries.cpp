// Building the entries of both copy directions.
#include "MTPBrowser/Classes/MTPTransferEntries.h"

#include "MTPBrowser/Classes/MTPBrowserRows.h"
#include "MTPBrowser/MTPCore/MTPSDKWrapper.h"
#include "common/FileUtil.h"
#include "platform/QtLog.h"

#include <QDir>
#include <QFileInfo>

namespace MTPTransferEntries {

namespace {

// Turns what the user drags into a flat list of per-file entries, one path for each copy
// direction. Computer paths are walked on disk, phone rows through the wrapper, and both walks
// recurse while carrying the relative folder reached so far. Folders get no entry of their own:
// they survive only as the relative path of the files inside them. A missing computer path rejects
// the whole drop, while a refused phone name costs only that file or top-level folder.
constexpr const char* kTag = "MTPBrowser";

// Builds the entry of one phone file, or an empty map when the name is refused, which callers must
// test for. With relativeFolder "DCIM/Camera" and name "a.jpg", the path checked against
// destination is "DCIM/Camera/a.jpg".
QVariantMap phoneEntry(const QVariant& row, const QString& destination, const QString& relativeFolder)
{
    const QString name = MTPBrowserRows::nameOf(row);
    const QString relative = relativeFolder.isEmpty() ? name : relativeFolder + QLatin1Char('/') + name;
    const std::optional<QString> target = FileUtil::safeDestinationPath(destination, relative);
    if (!target) {
        VQ_LOG_WARN(kTag) << "phone name left out of the copy: " << relative;
        return {};
    }
    const QVariantMap item = row.toMap();
    // Both target values come from the checked path, not from the raw phone name.
    return QVariantMap{{QStringLiteral("NodePointer"), item.value(QStringLiteral("NodePointer"))},
                       {QStringLiteral("NodeKind"), item.value(QStringLiteral("NodeKind"))},
                       {QStringLiteral("SourcePath"), MTPBrowserRows::pathOf(row)},
                       {QStringLiteral("FileLength"), MTPBrowserRows::lengthOf(row)},
                       {QStringLiteral("FileName"), name},
                       {QStringLiteral("TargetFolder"), QFileInfo(*target).path()},
                       {QStringLiteral("TargetPath"), *target}};
}

// Walks depth first, so the files of subfolders are appended before the folder's own. It makes
// phone calls at each level and so can take long on a deep tree.
void setTransferFileListFromMTPFolder(MTPSDKWrapper& wrapper, const QVariant& folderRow, const QString& destination,
                       const QString& relativeFolder, QVariantList& entries)
{
    // The row carries the folder's node as a plain pointer, so the node must stay alive for the
    // whole walk.
    auto* folder = reinterpret_cast<MTP_FOLDER_NODE*>(MTPBrowserRows::nodeOf(folderRow));
    const QString path = MTPBrowserRows::pathOf(folderRow);
    const QVariantList subfolders = wrapper.getFoldersAtFolderCurrentStorageFolderPathIsContainParentFolder(
        folder, wrapper.getCurrentStorageNode(), path, false);
    for (const QVariant& sub : subfolders)
        setTransferFileListFromMTPFolder(wrapper, sub, destination,
                                         relativeFolder + QLatin1Char('/') + MTPBrowserRows::nameOf(sub), entries);
    const auto files = wrapper.contentsOfFileInfoParent(&folder->Common, path);
    // A folder whose listing gives no value adds no files, and the walk goes on with the others.
    for (const QVariant& file : files.value_or(QVariantList())) {
        const QVariantMap entry = phoneEntry(file, destination, relativeFolder);
        if (!entry.isEmpty())
            entries.append(entry);
    }
}

} // namespace

// A file that no longer exists gets length 0 instead of failing. SubFolderPath is left out for
// files dropped directly, so its absence marks the top level.
QVariantMap getTransferDictionaryFromPBoardFilePath(const QString& path, const QString& subFolderPath)
{
    const QFileInfo info(path);
    QVariantMap entry{{QStringLiteral("FilePath"), path},
                      {QStringLiteral("FileLength"), quint64(info.exists() ? info.size() : 0)},
                      {QStringLiteral("FileName"), info.fileName()}};
    if (!subFolderPath.isEmpty())
        entry.insert(QStringLiteral("SubFolderPath"), subFolderPath);
    return entry;
}

void setTransferFileListFromMacFolder(const QString& folder, const QString& subFolderPath, QVariantList& entries)
{
    const QDir dir(folder);
    // On Unix, System also brings in dangling links and special files.
    const QFileInfoList children
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& child : children) {
        // exists() follows links, so a dangling link is dropped here.
        if (!child.exists())
            continue;
        if (child.isDir()) {
            // A linked folder can lead back up the tree: it is not walked.
            if (child.isSymLink()) {
                VQ_LOG_WARN(kTag) << "linked folder not copied: " << child.filePath();
                continue;
            }
            // The relative path grows by one name per level: "Trip" becomes "Trip/day1" for the
            // files in that subfolder.
            setTransferFileListFromMacFolder(child.filePath(), subFolderPath + QLatin1Char('/') + child.fileName(),
                                             entries);
        } else {
            entries.append(getTransferDictionaryFromPBoardFilePath(child.filePath(), subFolderPath));
        }
    }
}

// No value means a path was empty or missing, and entries already gathered are discarded; an empty
// list means the paths held no files, as with an empty folder.
std::optional<QVariantList> entriesForDroppedPaths(const QStringList& paths)
{
    QVariantList entries;
    for (const QString& path : paths) {
        if (path.isEmpty()) {
            VQ_LOG_WARN(kTag) << "File path is nil";
            return std::nullopt;
        }
        // A folder named with a trailing slash still gives its own name as
        // the first relative folder.
        const QFileInfo info(QDir::cleanPath(path));
        if (!info.exists()) {
            VQ_LOG_WARN(kTag) << "dropped path does not exist: " << path;
            return std::nullopt;
        }
        if (info.isDir())
            setTransferFileListFromMacFolder(info.filePath(), info.fileName(), entries);
        else
            entries.append(getTransferDictionaryFromPBoardFilePath(info.filePath()));
    }
    return entries;
}

QVariantList entriesForPhoneRows(MTPSDKWrapper& wrapper, const QVariantList& rows, const QString& destination)
{
    QVariantList entries;
    for (const QVariant& row : rows) {
        if (MTPBrowserRows::kindOf(row) == MTP_SIGNATURE_FOLDER) {
            const QString name = MTPBrowserRows::nameOf(row);
            // The folder's own name is checked before the walk, so a refused one costs no phone
            // listing; names below it are checked file by file in phoneEntry.
            if (!FileUtil::safeDestinationPath(destination, name)) {
                VQ_LOG_WARN(kTag) << "phone folder left out of the copy: " << name;
                continue;
            }
            setTransferFileListFromMTPFolder(wrapper, row, destination, name, entries);
        } else {
            const QVariantMap entry = phoneEntry(row, destination, QString());
            if (!entry.isEmpty())
                entries.append(entry);
        }
    }
    return entries;
}

} // namespace MTPTransferEntries
