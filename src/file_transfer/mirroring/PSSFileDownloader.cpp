// The HTTP side of one drag-out file: address check, GET, repeated attempts,
// stall guard and the replace-when-whole rename.
#include "file_transfer/mirroring/PSSFileDownloader.h"

#include "platform/QtLog.h"
#include "platform/RunLoop.h"

#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <filesystem>

namespace {
// Fetches one file of the phone with an HTTP GET and hands its bytes to the base class's output. A
// start opens the destination, checks the address, asks the connection for the port's endpoint and
// only then sends the request. Signals of the reply then bring the headers, the data and the end,
// and the end leads to a finished file, a repeated GET or a stop. m_reply is the one reply in
// force: signals of another are ignored, so it is cleared before a reply is aborted.
constexpr const char* kTag = "PSSFileDownloader";
} // namespace

const QString PSSFileDownloaderErrorDomain = QStringLiteral("PSSFileDownloadDomain");
const QString PSSFileDownloadGraceStopDomain = QStringLiteral("PSSFileDownloadDomainGraceStop");

PSSFileDownloader::PSSFileDownloader(std::shared_ptr<IDCFileInfo> file, QString destinationFilePath,
                                     ConnectionInfo::Ptr info, PSSDownloadOptions options)
    : VQFileDownloader(file, std::move(destinationFilePath))
    , m_record(std::move(file))
    , m_connectionInfo(std::move(info))
    , m_options(options)
{
    // The size measured before the start; -1 (no length) and 0 (no answer) mean unknown.
    const qint64 size = m_record ? m_record->fileSize() : 0;
    // Without a length here, didReceiveResponse takes it from Content-Length. If that is missing
    // too, only an early close by the peer marks the file as short.
    setAnnouncedLength(size > 0 ? std::optional<quint64>(static_cast<quint64>(size)) : std::nullopt);
    m_network.setProxy(QNetworkProxy::NoProxy);
    // A redirect is not followed: a 3xx answer fails the status check in didReceiveResponse, so
    // the request cannot leave the address that was checked.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] {
        VQ_LOG_WARN(kTag) << "no data for " << m_options.stallTimeoutMs << " ms";
        // The reply goes first, so that its abort cannot come back as a network error ahead of the
        // stall error.
        dropReply();
        stopWithError(platform::makeError(PSSFileDownloaderErrorDomain, PSSFileDownloaderErrorStalled,
                                          QStringLiteral("The phone stopped sending the file.")));
    });
}

PSSFileDownloader::~PSSFileDownloader()
{
    dropReply();
    stop();
}

QString PSSFileDownloader::replacementPathFor(const QString& path)
{
    const QFileInfo info(path);
    // "/a/b.txt" becomes "/a/.b.txt.download". Staying in the same folder matters: the rename in
    // finishWhole cannot cross file systems.
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".download");
}

bool PSSFileDownloader::isPhoneFileUrl(const QUrl& url, const ConnectionInfo& info, quint16 phoneHttpPort)
{
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty())
        return false;
    const bool overWifi = info.connectionType() == VeloquinConnectionTypeWifi;
    const QString phoneHost = overWifi ? info.peerIpAddress() : QStringLiteral("127.0.0.1");
    // An empty peer address is refused explicitly, or it would match a url without a host. A url
    // that names no port counts as port 80.
    return !phoneHost.isEmpty() && url.host().compare(phoneHost, Qt::CaseInsensitive) == 0
        && url.port(80) == phoneHttpPort;
}

std::optional<QUrl> PSSFileDownloader::fetchUrlAt(const QUrl& url, const ServiceInfo& endpoint)
{
    if (endpoint.ipAddress.isEmpty() || endpoint.port <= 0)
        return std::nullopt;
    QUrl fetch = url;
    fetch.setHost(endpoint.ipAddress);
    fetch.setPort(endpoint.port);
    return fetch;
}

void PSSFileDownloader::failLater(const platform::ErrorPtr& error)
{
    // A stop is never made inside the start's own stack.
    platform::RunLoop::performOnMain([weak = weak_from_this(), error] {
        if (auto self = weak.lock())
            self->stopWithError(error);
    });
}

void PSSFileDownloader::exeStart()
{
    if (const platform::ErrorPtr error = openDestination()) {
        failLater(error);
        return;
    }
    const QUrl url(m_record ? m_record->httpUrl() : QString());
    if (!m_connectionInfo || !isPhoneFileUrl(url, *m_connectionInfo, m_options.phoneHttpPort)) {
        refuseAddress(url);
        return;
    }
    // Over USB the file port's forward is opened on the library's worker.
    const std::uint64_t generation = ++m_startGeneration;
    m_connectionInfo->connectionInfoForPort(m_options.phoneHttpPort, this,
                                            [this, url, generation](const ServiceInfo& endpoint) {
                                                // The endpoint may be answered late: the generation
                                                // rules out an answer to an earlier start, the state
                                                // one that comes after a stop.
                                                if (generation == m_startGeneration
                                                    && state() == ZROperatorStateSettingUp)
                                                    fetchAt(url, endpoint);
                                            });
}

void PSSFileDownloader::refuseAddress(const QUrl& url)
{
    VQ_LOG_WARN(kTag) << "refused, not a file of the phone's server: " << url.toDisplayString(QUrl::RemoveUserInfo);
    failLater(platform::makeError(PSSFileDownloaderErrorDomain, PSSFileDownloaderErrorRefusedAddress,
                                  QStringLiteral("The file's address is not the phone's file server.")));
}

void PSSFileDownloader::fetchAt(const QUrl& url, const ServiceInfo& endpoint)
{
    const std::optional<QUrl> fetch = fetchUrlAt(url, endpoint);
    if (!fetch) {
        refuseAddress(url);
        return;
    }
    // The request is kept because a repeated attempt sends it again as it is, without asking for
    // the endpoint anew.
    m_missRequest = QNetworkRequest(*fetch);
    m_missRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_attempts = 0;
    startRequest();
}

void PSSFileDownloader::startRequest()
{
    m_bytesThisAttempt = 0;
    QNetworkReply* reply = m_network.get(m_missRequest);
    m_reply = reply;
    // Each handler compares the reply it was connected for with m_reply, since a stop or a
    // repeated attempt may have put that one out of force.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == m_reply)
            didReceiveResponse();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_reply)
            didReceiveData();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_reply)
            didFinishLoading();
        // This deletes the captured reply, not m_reply: didFinishLoading may already have stored
        // the reply of the next attempt there. Deletion waits for the event loop because the reply
        // is still emitting.
        reply->deleteLater();
    });
    // Armed with the request, so the wait for the headers is guarded as well.
    m_stallTimer.start(m_options.stallTimeoutMs);
}

void PSSFileDownloader::didReceiveResponse()
{
    // A reply without a status code reads as 0 and is refused like any other status outside 200 to
    // 299.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        VQ_LOG_WARN(kTag) << "HTTP status " << status;
        dropReply();
        stopWithError(platform::makeError(PSSFileDownloaderErrorDomain, PSSFileDownloaderErrorHttpStatus,
                                          QStringLiteral("The phone answered with status %1.").arg(status)));
        return;
    }
    if (!expectedBytes()) {
        bool ok = false;
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length >= 0) {
            if (const platform::ErrorPtr error = checkFreeSpace(static_cast<quint64>(length))) {
                dropReply();
                stopWithError(error);
                return;
            }
            setAnnouncedLength(static_cast<quint64>(length));
        }
    }
    // Also for a repeated attempt: the popup, told of the repeat, stays on the same file.
    didStart();
}

void PSSFileDownloader::didReceiveData()
{
    // Each arrival of data restarts the wait, so the limit is on silence and not on the length of
    // the whole download.
    m_stallTimer.start(m_options.stallTimeoutMs);
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return;
    m_bytesThisAttempt += static_cast<quint64>(data.size());
    didReceiveFileData(data);
    if (state() == ZROperatorStateStopped)
        dropReply();
}

void PSSFileDownloader::didFinishLoading()
{
    m_stallTimer.stop();
    QNetworkReply* reply = m_reply;
    // Cleared early, so that a stop below, which passes through dropReply, does not abort a reply
    // that has already finished.
    m_reply = nullptr;
    if (state() == ZROperatorStateStopped)
        return;
    if (reply->bytesAvailable() > 0) {
        // didReceiveData reads from m_reply, so the finished reply is put back just for its last
        // bytes.
        m_reply = reply;
        didReceiveData();
        m_reply = nullptr;
        if (state() == ZROperatorStateStopped)
            return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    // The peer closing the body early after some data is a short file, fetched again.
    const bool closedEarly = error == QNetworkReply::RemoteHostClosedError && m_bytesThisAttempt > 0;
    // A close before the first byte of this attempt is not a short file but a network error, and
    // is not repeated.
    if (error != QNetworkReply::NoError && !closedEarly) {
        VQ_LOG_WARN(kTag) << "the download failed: " << reply->errorString();
        stopWithError(platform::makeError(PSSFileDownloaderErrorDomain, PSSFileDownloaderErrorNetwork,
                                          reply->errorString()));
        return;
    }
    const std::optional<quint64> expected = expectedBytes();
    // With 1000 bytes expected and 600 received the file is short. With no expected length, an end
    // without an error counts as whole.
    const bool isShort = closedEarly || (expected && downloadedBytes() < *expected);
    if (!isShort) {
        if (const platform::ErrorPtr failed = finishWhole()) {
            stopWithError(failed);
            return;
        }
        m_completed = true;
        setValueOfReDownload(false);
        stop();
        return;
    }
    // m_attempts counts repeats, not the first GET: with a limit of 3, short ends at 0, 1 and 2
    // are fetched again and the one at 3 gives up, four GETs in all. The stop carries no error, so
    // the set goes on to its next file.
    if (m_attempts >= m_options.maxRepeatedAttempts) {
        VQ_LOG_INFO(kTag) << "don't continue download this file";
        didErrorFileTransport();
        stop();
        return;
    }
    setValueOfReDownload(true);
    // The repeat asks for the whole file, so the output has to start over before new bytes arrive.
    if (const platform::ErrorPtr restartError = restartOutput()) {
        stopWithError(restartError);
        return;
    }
    ++m_attempts;
    startRequest();
}

void PSSFileDownloader::dropReply()
{
    m_stallTimer.stop();
    if (QNetworkReply* reply = m_reply) {
        // abort() emits finished at once. Clearing m_reply and disconnecting beforehand keeps
        // didFinishLoading from running in the middle of a stop.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void PSSFileDownloader::exeStop()
{
    dropReply();
    VQFileDownloader::exeStop();
}

void PSSFileDownloader::exeGraceStop()
{
    // Ends with an error of its own domain and code 0, so a receiver tells it from a failure by
    // the domain. As it is an error, the set does not go on to the next file.
    stopWithError(platform::makeError(PSSFileDownloadGraceStopDomain, 0, QString()));
}

// The file on the disk and in its place, or the error that leaves the old one.
platform::ErrorPtr PSSFileDownloader::finishWhole()
{
    // The output is finished before the rename, so that only a complete file can take the old
    // one's place.
    if (const platform::ErrorPtr failed = finishOutput())
        return failed;
    if (m_replacedFile.isEmpty())
        return nullptr;
    // rename(2) swaps the whole file in at once: the old one is never half gone.
    std::error_code failure;
    // QFile::rename would refuse an existing target. The error_code form returns a failure instead
    // of throwing it.
    std::filesystem::rename(QFile::encodeName(destinationFilePath()).toStdString(),
                            QFile::encodeName(m_replacedFile).toStdString(), failure);
    if (!failure)
        return nullptr;
    VQ_LOG_ERROR(kTag) << "the existing file could not be replaced: " << QString::fromStdString(failure.message());
    return platform::makeError(VQFileDownloaderErrorDomain, VQFileDownloaderErrorWriteFailed,
                               QString::fromStdString(failure.message()));
}
