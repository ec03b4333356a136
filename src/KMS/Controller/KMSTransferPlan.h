// The pure rules of the sharing controller's transfers: which dropped files
// an offer keeps, where the entries of a dropped phone set land (numbered
// top folders), and the name a kept duplicate gets. Every path built from a
// phone name passes FileUtil::safeDestinationPath.
#pragma once

#include "KMS/KMSFileInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace kmsplan {

// The entries an offer keeps: names over maxNameLength characters (without
// extension) are left out and counted; text clippings are left out of a
// plain-file offer without being counted.
struct OfferEntries {
    QList<QUrl> kept;
    int invalidNames = 0;
};
OfferEntries filterOfferEntries(const QList<QUrl>& candidates, bool folderSet, int maxNameLength);

// The entry is a folder of a folder set: a size of 0 and the ":@@:" mark.
bool isFolderEntry(const KMSFileInfo& entry);
// The set holds folders: a name with "/" or one ending in ":@@:".
bool holdsFolders(const QList<std::shared_ptr<KMSFileInfo>>& entries);

// Where a dropped folder set lands under destination: the file entries in
// order with their paths, and the folders to create. A top-level name that
// exists gets " (1)", " (2)"... ; a name that would leave the folder gets an
// empty path (its file fails) and makes no folder.
struct FolderPlan {
    QList<std::shared_ptr<KMSFileInfo>> files;
    QStringList filePaths;
    QStringList folders;
};
FolderPlan planFolderSet(const QString& destination, const QList<std::shared_ptr<KMSFileInfo>>& entries);

// How many entries already exist in destination under their own name.
qint64 countExisting(const QString& destination, const QList<std::shared_ptr<KMSFileInfo>>& entries);

// The name a kept duplicate of name gets in destination: "name(n).ext", the
// first that is free.
QString keepBothName(const QString& destination, const QString& name);

} // namespace kmsplan
