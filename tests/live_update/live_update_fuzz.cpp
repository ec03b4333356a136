// Fuzzes what the update service and the package host hand in: reply bodies
// and the download address whose last segment becomes a file name.
#include "live_update/LiveUpdateReply.h"
#include "live_update/UpdatePackageName.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto reply = LiveUpdateReply::fromBody(bytes)) {
        (void)reply->isOffer();
        (void)LiveUpdateVersion::isForcedUpdate(reply->isForce());
        (void)LiveUpdateVersion::shownVersion(reply->latestVersion());
        const auto name = UpdatePackageName::fromUrl(QUrl(reply->downloadUrl()));
        if (name && (name->contains(u'/') || name->startsWith(u'.') || !name->endsWith(QLatin1String(".deb"))))
            __builtin_trap();
    }
    const QString text = QString::fromUtf8(bytes);
    const QUrl url(QStringLiteral("https://h/pkg/") + text);
    if (const auto name = UpdatePackageName::fromUrl(url)) {
        if (!UpdatePackageName::isValidName(*name) || name->contains(u'/') || name->startsWith(u'.'))
            __builtin_trap();
        (void)UpdatePackageName::numberedName(*name, 3);
    }
    return 0;
}
