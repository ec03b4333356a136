// The selection utilities of uploads: which items are sent and in what order.
#include "common/FileSelection.h"

#include "platform/QtLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <vector>

namespace {

// Turns what a user selected or dragged into a list of local URLs. One path keeps just the visible
// plain files; the other flattens selected folders depth first into file URLs and marker URLs,
// which stand for an empty folder or for the selection's parent. readFolder and walkFolder share
// one WalkBudget per selected folder, so its entry limit spans the whole tree. Passing a limit or
// cancelling yields no list at all, while an unreadable selected item is logged and left out.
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
    // Hidden and system entries count as contents, as in readFolder. A folder holding just
    // .DS_Store is therefore walked, and adds neither a marker nor a file.
    return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// What the walk of one selected folder may still read, and whether it was called off.
struct WalkBudget {
    int entriesLeft = FileUtil::kMaxEntriesReadPerFolder;
    const std::atomic<bool>* cancelled = nullptr;
    // Relaxed order is enough, since the flag only asks the walk to stop and publishes no other
    // data. Null means no cancelling.
    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
};

// The folder's entries in name order; none once the walk has read its share.
std::optional<QFileInfoList> readFolder(const QString& folder, WalkBudget& budget)
{
    QFileInfoList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        // Counted while reading, before the sort, so a huge folder is never held whole. With 10000
        // to spend, entry 10001 brings the count to -1, which listAllItemsFromURLs reads to tell
        // this limit from other stops.
        if (--budget.entriesLeft < 0 || budget.isCancelled())
            return std::nullopt;
        it.next();
        entries << it.fileInfo();
    }
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    return entries;
}

// Depth first over one selected folder; false once more than the per-folder
// limit is met or the budget is spent. Folders still to finish are kept on a
// list of their own, not on the stack: a deep tree costs no stack.
bool walkFolder(const QString& root, WalkBudget& budget, QList<QUrl>& result)
{
    struct Level {
        QFileInfoList entries;
        qsizetype next = 0;
    };
    std::optional<QFileInfoList> top = readFolder(root, budget);
    if (!top)
        return false;
    std::vector<Level> levels;
    levels.push_back({std::move(*top)});
    int counter = 0;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            levels.pop_back();
            continue;
        }
        // level refers into the vector, and push_back below may move its elements. The entry is
        // copied and next advanced first; level must not be used after that push.
        const QFileInfo entry = level.entries[level.next++];
        // The count starts at zero for each selected folder. The 1000th item is still accepted;
        // the next entry met after it ends the walk.
        if (counter > FileUtil::kMaxItemsPerFolder - 1 || budget.isCancelled())
            return false;
        // exists() follows a link, so it is false for a dangling one; the second test keeps such
        // links from being logged as unreadable.
        if (!entry.exists() && !entry.isSymLink()) {
            VQ_LOG_WARN(kTag) << "error: cannot read " << entry.filePath();
            continue;
        }
        // A link is sent as the file it names; it is never walked into.
        if (entry.isDir() && !entry.isSymLink()) {
            if (isEmptyFolder(entry.filePath())) {
                result << QUrl::fromLocalFile(withComponent(entry.filePath(), FileUtil::kEmptyFolderMarker));
                ++counter;
            } else {
                std::optional<QFileInfoList> inner = readFolder(entry.filePath(), budget);
                if (!inner)
                    return false;
                levels.push_back({std::move(*inner)});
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
        // 999 files pass; keeping the 1000th gives up at once. Folders and hidden items do not
        // count towards it.
        if (kept.size() >= kMaxPlainFiles + 1)
            return std::nullopt;
    }
    return kept;
}

std::optional<QList<QUrl>> listAllItemsFromURLs(const QList<QUrl>& urls, const std::atomic<bool>* cancelled)
{
    QList<QUrl> result;
    for (const QUrl& url : urls) {
        // This tests the selected item alone: hidden entries inside a visible folder are still
        // read by the walk.
        if (QFileInfo(url.toLocalFile()).isHidden())
            continue;
        const std::optional<QFileInfo> info = attributesOf(url, "listAllItemsFromURLs");
        if (!info)
            continue;
        if (info->isDir()) {
            // The first element is always a parent marker, so its folder can be compared.
            // Selecting /a/x and then /a/y adds one marker for /a; a folder from /b after them
            // puts its own marker in front.
            if (result.isEmpty() || parentOfMarker(result.first()) != info->absolutePath())
                result.insert(0, QUrl::fromLocalFile(parentMarkerOf(*info)));
            if (isEmptyFolder(info->filePath())) {
                result << QUrl::fromLocalFile(withComponent(info->filePath(), kEmptyFolderMarker));
                continue;
            }
            WalkBudget budget{kMaxEntriesReadPerFolder, cancelled};
            if (!walkFolder(info->filePath(), budget, result)) {
                if (budget.entriesLeft < 0)
                    VQ_LOG_WARN(kTag) << "listAllItemsFromURLs> " << info->filePath() << " holds more than "
                                      << kMaxEntriesReadPerFolder << " entries";
                return std::nullopt;
            }
            continue;
        }
        // Keeps a marker at the head of the list, which the parentOfMarker comparison for later
        // folders relies on.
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
        // Trimming also removes the carriage return of CRLF lines. The text "/a/x\r\nnotes" gives
        // /a/x alone, because "notes" is not an absolute path.
        for (const QString& line : dragData->text().split(u'\n', Qt::SkipEmptyParts)) {
            const QString path = line.trimmed();
            if (QDir::isAbsolutePath(path))
                items << QUrl::fromLocalFile(path);
        }
    }
    return items;
}

} // namespace FileUtil
