// Which addresses the update may fetch from and which file name a package may
// take in the Downloads folder.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace UpdatePackageName {

// Only http and https reach the service and the package.
bool isFetchableUrl(const QUrl& url);
// A plain name of [A-Za-z0-9._+-] that ends in ".deb" and does not start with ".".
bool isValidName(const QString& name);
// The last segment of the address's path, decoded, when it is a valid name.
std::optional<QString> fromUrl(const QUrl& url);
// "name (n).deb" for n >= 1; n = 0 gives the name itself.
QString numberedName(const QString& name, int n);

} // namespace UpdatePackageName
