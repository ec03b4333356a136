// Texts and file kinds of the phone file browser: key lookup with the key as
// fallback, the list's and the same-name dialog's size texts, and the icon,
// thumbnail and media kind of a file name.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace MTPBrowserTexts {

QString text(const QString& key);

// The list's size text: "500Byte", "1.00KB", "1024.00KB".
QString stringFromating(quint64 byteCount);
// The same-name dialog's size text: "1024B", "1.00KB", "1024.00KB".
QString fileSizeFormatter(quint64 byteCount);
// The same-name dialog's date text, in the user's locale.
QString dateFormatter(const QDateTime& date);

const QStringList& audioExtensions();
const QStringList& videoExtensions();
const QStringList& pictureExtensions();

// The list's icon of a file ("browser_icon_music" ...).
QString iconForFile(const QString& path);
// The same-name dialog's thumbnail ("music_thumbnail_large" ...).
QString thumbnailForFile(const QString& path);
// 1 audio, 3 video, 2 picture, 0 any other file.
int mediaNotiType(const QString& path);

} // namespace MTPBrowserTexts
