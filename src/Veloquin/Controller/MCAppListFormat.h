// The texts and bytes the phone serves for its app list, read without any
// network: the app information file, the icon blob's slices, the shared
// video's address and position, and the phone's "ipaddr" placeholder.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// Keys of an app entry (`MCAppInfo`).
namespace MCAppInfoKey {
inline const QString kType = QStringLiteral("TYPE");
inline const QString kName = QStringLiteral("name");
inline const QString kPackageName = QStringLiteral("PACKAGENAME");
inline const QString kIdentifier = QStringLiteral("IDENTIFIER");
inline const QString kIconSize = QStringLiteral("ICONSIZE");
inline const QString kTag = QStringLiteral("tag");
inline const QString kIcon = QStringLiteral("icon");
inline const QString kOn = QStringLiteral("ON");
} // namespace MCAppInfoKey

namespace MCAppListFormat {

// Bounds on what the phone may make us hold.
constexpr qint64 kMaxInformationFileBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxIconBlobBytes = 64 * 1024 * 1024;

struct AppInformation {
    QVariantList apps; // entries with "TYPE", "name", "PACKAGENAME", "IDENTIFIER", "ICONSIZE" (text), "tag" 2
    std::uint64_t iconsSize = 0;
};

// One entry per complete line ("\n"-ended) of five "/&%" fields. A line with
// fewer fields, or whose size is not a non-negative decimal integer, is
// skipped (logged); text that is not UTF-8 gives an empty list.
AppInformation parseInformationFile(const QByteArray& file);

// Each entry's slice of the icon blob, in list order. Stops at the first
// entry the blob is too short for: that and later entries get no slice.
QList<QByteArray> iconSlices(const QVariantList& apps, const QByteArray& blob);

// "ipaddr" in a phone address replaced by the host.
QString replacePhoneHost(const QString& address, const QString& host);

struct VideoShare {
    QString mediaURL;
    // Seconds with three decimals, "61.000" for a position of 61000 ms.
    QString mediaPos;
};

// The address after "http://" up to "?" (host replaced) and the position in
// milliseconds from the value of the query's fourth item. None when there is
// no "http://", fewer than four query items, or a position that is not a
// non-negative decimal number.
std::optional<VideoShare> parseVideoShare(const QString& param, const QString& host);

} // namespace MCAppListFormat
