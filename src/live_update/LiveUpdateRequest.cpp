// The service request over the owner's QNetworkAccessManager: nothing waits
// for it, and the owner ends it by deleting the manager.
#include "live_update/LiveUpdateRequest.h"

#include "live_update/UpdatePackageName.h"
#include "platform/QtLog.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
const char* const kTag = "LiveUpdate";
// A reply is a small JSON object; anything larger is not one.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;

std::optional<LiveUpdateReply> readReply(QNetworkReply& reply)
{
    const QByteArray body = reply.readAll();
    // An HTTP error status still came from the service; only a failed
    // exchange counts as an error.
    const bool answered = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                          && reply.error() != QNetworkReply::OperationCanceledError;
    if (reply.error() != QNetworkReply::NoError && !answered) {
        VQ_LOG_WARN(kTag) << "Error : \n" << reply.errorString();
        return std::nullopt;
    }
    auto parsed = LiveUpdateReply::fromBody(body);
    if (parsed)
        VQ_LOG_INFO(kTag) << "Response : \n" << QString::fromUtf8(body.left(4096));
    else
        VQ_LOG_WARN(kTag) << "the reply is no JSON object";
    return parsed;
}
} // namespace

namespace LiveUpdateRequest {

void send(QNetworkAccessManager& manager, const QString& url, int timeoutMs, Done done)
{
    const QUrl address(url);
    if (!UpdatePackageName::isFetchableUrl(address)) {
        VQ_LOG_INFO(kTag) << "no update service address";
        // Still later, as every answer: the caller's next step never runs inside this call.
        QTimer::singleShot(0, &manager, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    // A child of the manager: it goes when the manager goes, without an answer.
    QNetworkReply* reply = manager.get(request);
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReplyBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &manager, [reply, done = std::move(done)] {
        reply->deleteLater();
        done(readReply(*reply));
    });
    deadline->start(timeoutMs);
}

} // namespace LiveUpdateRequest
