// Folder preparation for a drag out of the mirrored screen. Nothing is created
// before every name is chosen, so all records under one root share its name
// and an existing folder is never written into.
#include "PSSSession/PSSDownloadFolders.h"

#include "common/FileUtil.h"
#include "platform/QtLog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace {

constexpr const char* kTag = "PSSDownloadFolders";

bool isTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString freeFolderName(const QString& candidate)
{
    if (!isTaken(candidate))
        return candidate;
    for (int n = 1;; ++n) {
        const QString numbered = QStringLiteral("%1 (%2)").arg(candidate).arg(n);
        if (!isTaken(numbered))
            return numbered;
    }
}

} // namespace

namespace PSSDownloadFolders {

const QString EmptyFolderMarker = QStringLiteral("velo|quin");

bool isFolderTransfer(const IDCFileInfoList& files)
{
    return std::any_of(files.begin(), files.end(), [](const std::shared_ptr<IDCFileInfo>& file) {
        return file && file->fileName().split(u'/').size() > 1;
    });
}

IDCFileInfoList safePlainFiles(const IDCFileInfoList& files, const QString& destination)
{
    IDCFileInfoList kept;
    for (const auto& file : files) {
        if (file && FileUtil::safeDestinationPath(destination, file->fileName()))
            kept.append(file);
    }
    return kept;
}

IDCFileInfoList prepareForDownloadFolder(const IDCFileInfoList& files, const QString& destination)
{
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty()) {
        VQ_LOG_WARN(kTag) << "The drop folder does not exist";
        return {};
    }
    IDCFileInfoList kept;
    QStringList folders;
    QHash<QString, QString> chosenRoots;
    for (const auto& file : files) {
        if (!file)
            continue;
        const QString name = file->fileName();
        const qsizetype slash = name.indexOf(u'/');
        if (slash < 0) {
            if (FileUtil::safeDestinationPath(root, name)) {
                VQ_LOG_INFO(kTag) << "Add " << name << " to download_Files";
                kept.append(file);
            }
            continue;
        }
        const QString top = name.left(slash);
        const QString rest = name.mid(slash); // begins with "/"
        // A root that names no folder of its own is refused before it could be renumbered into one.
        if (top.isEmpty() || top == QLatin1String(".") || top == QLatin1String("..")) {
            VQ_LOG_WARN(kTag) << "Refused folder entry \"" << name << "\"";
            continue;
        }
        if (!chosenRoots.contains(top))
            chosenRoots.insert(top, freeFolderName(root + u'/' + top));
        const QString full = chosenRoots.value(top) + rest;
        const QString relative = full.mid(root.size()); // begins with "/"
        const std::optional<QString> target = FileUtil::safeDestinationPath(root, relative);
        if (!target)
            continue;
        const QString parent = QFileInfo(*target).path();
        if (!folders.contains(parent))
            folders.append(parent);
        if (QFileInfo(*target).fileName() == EmptyFolderMarker)
            continue; // only its folder survives
        file->setFileName(relative);
        kept.append(file);
    }
    for (const QString& folder : std::as_const(folders)) {
        if (QDir().mkpath(folder))
            VQ_LOG_INFO(kTag) << "Create folder " << folder << " success!";
    }
    return kept;
}

} // namespace PSSDownloadFolders
