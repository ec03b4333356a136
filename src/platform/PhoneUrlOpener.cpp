// Addresses from the phone reach the desktop's URL handlers, never a shell.
#include "platform/PhoneUrlOpener.h"

#include "platform/DesktopLauncher.h"
#include "platform/Log.h"

#include <QUrl>

namespace platform {

namespace {
constexpr const char* kTag = "PhoneUrlOpener";
}

const QStringList PhoneUrlOpener::webSchemes{QStringLiteral("http"), QStringLiteral("https")};
const QStringList PhoneUrlOpener::mediaSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtsp")};

bool PhoneUrlOpener::open(const QString& address, const QStringList& allowedSchemes)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // An address the URL grammar rejects would reach the handler as an empty one.
    if (!url.isValid() || url.isEmpty()) {
        VQ_LOG_WARN(kTag) << "Refused to open an address of the phone that is no valid URL";
        return false;
    }
    if (!allowedSchemes.contains(scheme)) {
        VQ_LOG_WARN(kTag) << "Refused to open an address of the phone with the scheme \"" << scheme.toStdString()
                          << "\"";
        return false;
    }
    DesktopLauncher::openUrl(url, nullptr, [](bool opened) {
        if (!opened)
            VQ_LOG_WARN(kTag) << "No handler opened the phone's address";
    });
    return true;
}

} // namespace platform
