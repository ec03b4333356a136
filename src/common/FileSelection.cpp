// The selection utilities of uploads: which items are sent and in what order.
#include "common/FileSelection.h"

#include "platform/QtLog.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>

namespace {

constexpr const char* kTag = "FileUtil";

QString withComponent(const QString& folder, const QString& component)
{
    return folder.endsWith(u'/') ? folder + component : folder + u'/' + component;
}

// The item's attributes, or none (logged) when they cannot be read.
std::optional<QFileInfo> attributesOf(const QUrl& url, const char* operation)
{
    QFileInfo info(url.toLocalFile());
    if (!url.isLocalFile() || !info.exists()) {
        VQ_LOG_WARN(kTag) << operation << "> error cannot read the attributes of " << url.toString();
        return std::nullopt;
    }
    return info;
}

bool isEmptyFolder(const QString& path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Depth first over one selected folder; false once more than the per-folder limit is met.
bool walkFolder(const QString& folder, int& counter, QList<QUrl>& result)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (counter > FileUtil::kMaxItemsPerFolder - 1)
            return false;
        if (!entry.exists() && !entry.isSymLink()) {
            VQ_LOG_WARN(kTag) << "error: cannot read " << entry.filePath();
            continue;
        }
        // A link is sent as the file it names; it is never walked into.
        if (entry.isDir() && !entry.isSymLink()) {
            if (isEmptyFolder(entry.filePath())) {
                result << QUrl::fromLocalFile(withComponent(entry.filePath(), FileUtil::kEmptyFolderMarker));
                ++counter;
            } else if (!walkFolder(entry.filePath(), counter, result)) {
                return false;
            }
            continue;
        }
        if (entry.filePath().endsWith(QLatin1String(".DS_Store")))
            continue;
        if (entry.size() != 0) {
            result << QUrl::fromLocalFile(entry.filePath());
            ++counter;
        }
    }
    return true;
}

QString parentMarkerOf(const QFileInfo& item)
{
    return withComponent(item.absolutePath(), FileUtil::kParentFolderMarker);
}

QString parentOfMarker(const QUrl& marker)
{
    return QFileInfo(marker.toLocalFile()).absolutePath();
}

} // namespace

namespace FileUtil {

const QString kEmptyFolderMarker = QStringLiteral("velo|quin");
const QString kParentFolderMarker = QStringLiteral("velo|quin_parent_folder");

std::optional<QList<QUrl>> fileURLsFilteringDirectoryFromURLs(const QList<QUrl>& urls)
{
    QList<QUrl> kept;
    for (const QUrl& url : urls) {
        if (QFileInfo(url.toLocalFile()).isHidden())
            continue;
        const std::optional<QFileInfo> info = attributesOf(url, "fileURLsFilteringDirectoryFromURLs");
        if (!info)
            continue;
        if (!info->isDir())
            kept << url;
        if (kept.size() >= kMaxPlainFiles + 1)
            return std::nullopt;
    }
    return kept;
}

std::optional<QList<QUrl>> listAllItemsFromURLs(const QList<QUrl>& urls)
{
    QList<QUrl> result;
    for (const QUrl& url : urls) {
        if (QFileInfo(url.toLocalFile()).isHidden())
            continue;
        const std::optional<QFileInfo> info = attributesOf(url, "listAllItemsFromURLs");
        if (!info)
            continue;
        if (info->isDir()) {
            if (result.isEmpty() || parentOfMarker(result.first()) != info->absolutePath())
                result.insert(0, QUrl::fromLocalFile(parentMarkerOf(*info)));
            if (isEmptyFolder(info->filePath())) {
                result << QUrl::fromLocalFile(withComponent(info->filePath(), kEmptyFolderMarker));
                continue;
            }
            int counter = 0;
            if (!walkFolder(info->filePath(), counter, result))
                return std::nullopt;
            continue;
        }
        if (result.isEmpty())
            result.insert(0, QUrl::fromLocalFile(parentMarkerOf(*info)));
        if (info->size() != 0)
            result << url;
    }
    return result;
}

bool isContainingDirectory(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        const std::optional<QFileInfo> info = attributesOf(url, "isContainingDirectory");
        if (info && info->isDir())
            return true;
    }
    return false;
}

std::optional<QList<QUrl>> dragItemsURL(const QMimeData* dragData)
{
    if (!dragData)
        return std::nullopt;
    QList<QUrl> items;
    if (dragData->hasUrls()) {
        for (const QUrl& url : dragData->urls()) {
            if (url.isLocalFile())
                items << url;
        }
    } else if (dragData->hasText()) {
        for (const QString& line : dragData->text().split(u'\n', Qt::SkipEmptyParts)) {
            const QString path = line.trimmed();
            if (QDir::isAbsolutePath(path))
                items << QUrl::fromLocalFile(path);
        }
    }
    return items;
}

} // namespace FileUtil
