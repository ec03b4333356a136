// The service request over a private QNetworkAccessManager, so the launch
// check can block its own thread without touching the main thread's loop.
#include "live_update/LiveUpdateRequest.h"

#include "live_update/UpdatePackageName.h"
#include "platform/QtLog.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
const char* const kTag = "LiveUpdate";
// A reply is a small JSON object; anything larger is not one.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;
} // namespace

namespace LiveUpdateRequest {

std::optional<LiveUpdateReply> requestWithApiURL(const QString& url, int timeoutMs)
{
    const QUrl address(url);
    if (!UpdatePackageName::isFetchableUrl(address)) {
        VQ_LOG_INFO(kTag) << "no update service address";
        return std::nullopt;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReplyBytes)
            reply->abort();
    });
    deadline.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray body = reply->readAll();
    // An HTTP error status still came from the service; only a failed
    // exchange counts as an error.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                          && reply->error() != QNetworkReply::OperationCanceledError;
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    delete reply;
    if (error != QNetworkReply::NoError && !answered) {
        VQ_LOG_WARN(kTag) << "Error : \n" << errorText;
        return std::nullopt;
    }
    auto parsed = LiveUpdateReply::fromBody(body);
    if (parsed)
        VQ_LOG_INFO(kTag) << "Response : \n" << QString::fromUtf8(body.left(4096));
    else
        VQ_LOG_WARN(kTag) << "the reply is no JSON object";
    return parsed;
}

} // namespace LiveUpdateRequest
