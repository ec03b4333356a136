#include "phone_features/MusicStreamAddress.h"

namespace musicstream {

namespace {

const QString kHttp = QStringLiteral("http://");
const QString kSize = QStringLiteral("&size=");

std::optional<QUrl> phoneUrl(QString text, const PhoneHttp::Phone& phone)
{
    text.replace(QLatin1String("ipaddr"), phone.host);
    const QUrl url = QUrl::fromUserInput(text);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !PhoneHttp::isPhoneAddress(url, phone))
        return std::nullopt;
    return url;
}

}  // namespace

QVariantMap valueForStreaming(const QString& musicCurUri)
{
    const qsizetype http = musicCurUri.indexOf(kHttp);
    if (http < 0)
        return {};
    const QString rest = musicCurUri.mid(http + kHttp.size());
    const qsizetype size = rest.indexOf(kSize);
    if (size < 0)
        return {};
    return {{QStringLiteral("MUSIC_FORMAT_TYPE"), musicCurUri.left(http)},
            {QStringLiteral("MUSIC_URL"), kHttp + rest.left(size)},
            {QStringLiteral("MUSIC_SIZE"), rest.mid(size + kSize.size())}};
}

std::optional<QUrl> streamUrl(const QString& musicCurUri, const PhoneHttp::Phone& phone)
{
    const QString url = valueForStreaming(musicCurUri).value(QStringLiteral("MUSIC_URL")).toString();
    if (url.isEmpty())
        return std::nullopt;
    return phoneUrl(url, phone);
}

std::optional<QUrl> albumArtUrl(const QString& albumArtUri, const PhoneHttp::Phone& phone)
{
    if (albumArtUri.trimmed().isEmpty())
        return std::nullopt;
    return phoneUrl(albumArtUri.trimmed(), phone);
}

}  // namespace musicstream
