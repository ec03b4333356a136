// HEAD requests of a drag-out, each bounded by its own time-out.
#include "PSSSession/PSSFileSizeProbe.h"

#include "platform/QtLog.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
constexpr const char* kTag = "PSSFileSizeProbe";
}

PSSFileSizeProbe::PSSFileSizeProbe(PhoneHttp::Phone phone, int timeoutMs)
    : m_phone(std::move(phone))
    , m_timeoutMs(timeoutMs)
{
    // The one queue the sizes are measured on, one request after another.
    setObjectName(QStringLiteral("ListFile"));
    m_network.setProxy(QNetworkProxy::NoProxy);
}

PSSFileSizeProbe::~PSSFileSizeProbe()
{
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>()) {
        reply->disconnect(this);
        reply->abort();
    }
}

void PSSFileSizeProbe::measure(const IDCFileInfoList& files, std::function<void()> done)
{
    m_files = files;
    m_next = 0;
    m_done = std::move(done);
    measureNext();
}

void PSSFileSizeProbe::measureNext()
{
    while (m_next < m_files.size()) {
        const std::shared_ptr<IDCFileInfo> file = m_files.at(m_next++);
        if (!file)
            continue;
        const QUrl url(file->httpUrl());
        if (!PhoneHttp::isPhoneAddress(url, m_phone)) {
            VQ_LOG_WARN(kTag) << "Not measured, not the phone's server: " << url.toDisplayString(QUrl::RemoveUserInfo);
            file->setFileSize(0);
            continue;
        }
        QNetworkRequest request(url);
        request.setTransferTimeout(m_timeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network.head(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, file] {
            reply->deleteLater();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (reply->error() != QNetworkReply::NoError || !status.isValid()) {
                file->setFileSize(0);
            } else {
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                file->setFileSize(length.isValid() ? length.toLongLong() : -1);
            }
            measureNext();
        });
        return;
    }
    if (auto done = std::exchange(m_done, nullptr))
        done();
}
