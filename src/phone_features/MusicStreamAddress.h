// The phone's "MusicCurUri": format type, "http://", the URL body, "&size="
// and the size. Only the URL is used, and only when it points at the phone's
// HTTP server.
#pragma once

#include "common/PhoneHttp.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace musicstream {

// {"MUSIC_FORMAT_TYPE", "MUSIC_URL", "MUSIC_SIZE"}; empty when the text lacks
// "http://" or "&size=".
QVariantMap valueForStreaming(const QString& musicCurUri);

// The stream's address with "ipaddr" replaced by the phone's host and percent
// escapes added; none when the text has no URL or the URL is not the phone's.
std::optional<QUrl> streamUrl(const QString& musicCurUri, const PhoneHttp::Phone& phone);

// The album art's address, by the same rules; none for an empty text.
std::optional<QUrl> albumArtUrl(const QString& albumArtUri, const PhoneHttp::Phone& phone);

}  // namespace musicstream
