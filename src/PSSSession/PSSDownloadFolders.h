// Where the files of a drag out of the mirrored screen land: plain names kept,
// a dragged folder given a name no existing entry of the drop folder has, and
// every name checked to stay inside the drop folder.
#pragma once

#include "PSSSession/VQFileSetDownloader.h"

#include <QString>

namespace PSSDownloadFolders {

// The last piece of a record that stands for an empty folder.
extern const QString EmptyFolderMarker; // "velo|quin"

// Some record's name has more than one "/"-separated piece.
bool isFolderTransfer(const IDCFileInfoList& files);

// The plain-list records whose names stay inside the destination; the others
// are dropped (logged).
IDCFileInfoList safePlainFiles(const IDCFileInfoList& files, const QString& destination);

// Prepares a folder transfer: a name without "/" is kept as it is; a folder
// entry's root becomes the first of "<root>", "<root> (1)", "<root> (2)" ...
// that nothing in the destination is named, and its name is rewritten
// relative to the destination with a leading "/". Every parent folder is
// created. Empty-folder markers and names that could leave the destination
// are dropped. Answers the records left to download, renamed in place.
IDCFileInfoList prepareForDownloadFolder(const IDCFileInfoList& files, const QString& destination);

} // namespace PSSDownloadFolders
