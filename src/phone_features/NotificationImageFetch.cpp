// Each fetch runs on the queue's thread with its own network manager and event
// loop, so the main thread never waits on the phone.
#include "phone_features/NotificationImageFetch.h"

#include "common/PhoneHttp.h"
#include "platform/HandOver.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "settings/NotiSharedOperationQueue.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <optional>

namespace NotificationImageFetch {

namespace {
constexpr const char* kTag = "NotificationImageFetch";

std::optional<QByteArray> requestOnce(const QUrl& url)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setTransferTimeout(kRequestTimeoutMs);
    // A redirect could lead anywhere; the phone's server has no reason to send one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QByteArray body;
    bool tooLarge = false;
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxBodyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > kMaxBodyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (!tooLarge)
        body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = !tooLarge && reply->error() == QNetworkReply::NoError && status == 200 &&
                    body.size() <= kMaxBodyBytes;
    if (!ok)
        VQ_LOG_INFO(kTag) << "Fetch failed: " << (tooLarge ? QStringLiteral("body too large") : reply->errorString());
    delete reply;
    if (!ok)
        return std::nullopt;
    return body;
}
} // namespace

bool isAllowed(const QUrl& url, const Phone& phone)
{
    return PhoneHttp::isPhoneAddress(url, {phone.host, phone.usbHttpPort});
}

QImage decode(const QByteArray& bytes, int maxSide) { return PhoneHttp::decodeImage(bytes, maxSide); }

void queue(const QString& url, Kind kind, const Phone& phone, std::function<void(const QImage&)> done)
{
    const QUrl address(url);
    if (!isAllowed(address, phone)) {
        VQ_LOG_WARN(kTag) << "Not fetched, not the phone's server: " << address.toDisplayString(QUrl::RemoveUserInfo);
        return;
    }
    NotiSharedOperationQueue().start(platform::handOver([address, kind, done = std::move(done)] {
        const int attempts = kind == Kind::Icon ? kIconAttempts : 1;
        std::optional<QByteArray> body;
        for (int attempt = 0; attempt < attempts && !body; ++attempt)
            body = requestOnce(address);
        QImage image;
        if (body)
            image = decode(*body, kind == Kind::Icon ? kMaxIconSide : kMaxThumbnailSide);
        platform::RunLoop::performOnMain([done, image] { done(image); });
    }));
}

void cancelWaiting()
{
    NotiSharedOperationQueue().clear();
}

} // namespace NotificationImageFetch
