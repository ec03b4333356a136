// Texts of the phone's IDC messages that name places: the relative names of a
// folder transfer's files, and a shared web address made desktop-ready.
#pragma once

#include <QString>
#include <QStringList>

namespace IDCPhoneAddresses {

// Marks the root piece of a folder transfer's list.
extern const QString folderMarker; // "!@#$%"

// The phone's file server as it appears in a list: "ADDRESS:6006/".
QString fileServerPrefix(const QString& host, int port);

// One name per file description of a folder-transfer list, in order: the path
// below the transfer's root folder, else the description's "fn" value, else a
// null text (the description keeps the name it was read with).
QStringList getListOfFullPathFiles(const QString& parameter, const QString& fileServerPrefix);

// The address with the mobile labels ("m", "mobile") left out of its host;
// "no url" becomes "http://about:blank".
QString desktopAddressForSharedUrl(const QString& address);

} // namespace IDCPhoneAddresses
