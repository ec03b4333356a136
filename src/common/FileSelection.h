// Preparing the user's selection for an upload: the plain-file filter, the
// folder walk with its path markers, the folder test and the drag's file list.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <optional>

class QMimeData;

namespace FileUtil {

// Appended as the last component of a folder path: an empty folder.
extern const QString kEmptyFolderMarker; // "velo|quin"
// Appended as the last component of a folder path: the folder holding the selection.
extern const QString kParentFolderMarker; // "velo|quin_parent_folder"

// Items per selected folder, and plain files per selection, that a walk or the filter accepts.
constexpr int kMaxItemsPerFolder = 1000;
constexpr int kMaxPlainFiles = 999;
// Entries a walk reads of one selected folder's tree: empty files and folders
// with contents are not counted as items, so a tree of them would otherwise
// be walked (and held) however large it is.
constexpr int kMaxEntriesReadPerFolder = 10000;

// The visible plain files of the list, or none when there would be 1000 or more.
std::optional<QList<QUrl>> fileURLsFilteringDirectoryFromURLs(const QList<QUrl>& urls);
// The selection flattened: the parent-folder marker first, then files and
// empty-folder markers; none when one selected folder yields over 1000 items
// or holds more than kMaxEntriesReadPerFolder entries, or once cancelled is
// set (from any thread).
std::optional<QList<QUrl>> listAllItemsFromURLs(const QList<QUrl>& urls,
                                                const std::atomic<bool>* cancelled = nullptr);
bool isContainingDirectory(const QList<QUrl>& urls);
// The file URLs a drag carries (texts taken as local paths); none for no drag data.
std::optional<QList<QUrl>> dragItemsURL(const QMimeData* dragData);

} // namespace FileUtil
