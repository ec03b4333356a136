// The per-file entries of a copy: computer files and folders dropped on the list
// (walked with hidden files, empty folders giving nothing), and phone rows
// dragged to a folder of the computer (phone folders walked; every phone name checked to
// stay inside the destination).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class MTPSDKWrapper;

namespace MTPTransferEntries {

// One file of the computer to send: "FilePath", "FileLength", "FileName" and, inside a
// dropped folder, "SubFolderPath".
QVariantMap getTransferDictionaryFromPBoardFilePath(const QString& path, const QString& subFolderPath = {});
// The files of a dropped folder, its own name as the first relative folder.
void setTransferFileListFromMacFolder(const QString& folder, const QString& subFolderPath, QVariantList& entries);
// Entries of dropped paths in order; none when one path is missing.
std::optional<QVariantList> entriesForDroppedPaths(const QStringList& paths);

// Phone rows to a destination on the computer: files as they are, folders walked; an
// entry's "TargetPath" is destination-relative and checked, refused names
// are logged and left out.
QVariantList entriesForPhoneRows(MTPSDKWrapper& wrapper, const QVariantList& rows, const QString& destination);

} // namespace MTPTransferEntries
