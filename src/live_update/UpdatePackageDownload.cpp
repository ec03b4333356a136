// Package download, signature fetch and verification, and the final rename.
#include "live_update/UpdatePackageDownload.h"

#include "live_update/PackageSignature.h"
#include "live_update/UpdatePackageName.h"
#include "platform/QtLog.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cerrno>
#include <cstring>

namespace {

// Fetches a package in two chained requests driven by network signals. start opens a part file and
// requests the package; the arriving bytes go straight to disk, and the end of that transfer sets
// off the request for the signature. When the signature verifies, the part file is renamed and
// finished is emitted. Errors after start go through fail, which clears up by way of cancel before
// it signals. The reply pointers mark the current stage: a handler that finds its pointer null
// returns at once.
const char* const kTag = "LiveUpdate";
// Bounds both searches for a free name, so numbers 0 to 999 are tried.
constexpr int kMaxNumberedNames = 1000;

// Gives 0 when no HTTP status arrived, as after a failed connection, because an absent attribute
// converts to 0.
int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

bool isSuccess(int status) { return status >= 200 && status < 300; }

QString downloadFailed(const QString& reason, const QUrl& url)
{
    return QStringLiteral("Download failed.\n %1 \n %2").arg(reason, url.toString());
}

} // namespace

double DownloadProgress::remainingSeconds(double nowSeconds) const
{
    const double elapsed = nowSeconds - startSeconds;
    // No bytes would mean a rate of 0 and a division by it below.
    if (elapsed <= 0 || received == 0 || total < 0)
        return -1;
    // The average over the whole transfer, not the current speed: 2000 of 10000 bytes in 10 s is
    // 200 bytes/s, which leaves 8000 / 200 = 40 s.
    const double rate = double(received) / elapsed;
    return (double(total) - double(received)) / rate;
}

UpdatePackageDownload::UpdatePackageDownload(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
}

UpdatePackageDownload::~UpdatePackageDownload() { cancel(); }

// The failure pointer is written without a check and must not be null. Success only means that the
// request is under way; its outcome comes by signal.
bool UpdatePackageDownload::start(const QUrl& url, QString* failure)
{
    const auto name = UpdatePackageName::fromUrl(url);
    if (!UpdatePackageName::isFetchableUrl(url) || !name) {
        VQ_LOG_WARN(kTag) << "refused package address " << url.toString();
        *failure = QStringLiteral("The update address is not acceptable: %1").arg(url.toString());
        return false;
    }
    QDir folder(m_settings.downloadsFolder);
    // An empty path would make QDir mean the current directory, so it is refused before mkpath
    // creates what is missing.
    if (m_settings.downloadsFolder.isEmpty() || !folder.mkpath(QStringLiteral("."))) {
        *failure = QStringLiteral("Fail to start download. Please check network status.");
        return false;
    }
    m_url = url;
    m_name = *name;
    // A new file of our own: never a file (or link) someone left under that name.
    for (int n = 0; n < kMaxNumberedNames && !m_file; ++n) {
        auto file = std::make_unique<QFile>(folder.filePath(UpdatePackageName::numberedName(m_name, n) + ".part"));
        // NewOnly makes open fail on an existing file, so testing and creating are one step. If
        // "a.deb.part" is taken, the next try is "a (1).deb.part".
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            m_file = std::move(file);
    }
    if (!m_file) {
        *failure = QStringLiteral("Fail to start download. Please check network status.");
        return false;
    }
    m_partPath = m_file->fileName();
    m_manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_settings.timeoutMs);
    // The reply's signals come from the event loop, so connecting after get misses none.
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &UpdatePackageDownload::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdatePackageDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdatePackageDownload::onPackageFinished);
    return true;
}

void UpdatePackageDownload::cancel()
{
    // Disconnecting has to come first: abort emits finished synchronously, which would otherwise
    // re-enter the finish handlers. deleteLater is needed because cancel can run inside a signal
    // of the same reply.
    for (QNetworkReply* reply : {m_reply.data(), m_signatureReply.data()}) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    m_reply = nullptr;
    m_signatureReply = nullptr;
    discardPart();
}

void UpdatePackageDownload::onMetaData()
{
    if (m_responded || !m_reply)
        return;
    // Redirects and error statuses write nothing; the end of the transfer reports them.
    if (!isSuccess(statusOf(m_reply)))
        return;
    m_responded = true;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // Emitted once for the transfer, as m_responded blocks later calls; -1 stands for an
    // unannounced length.
    emit responseReceived(length.isValid() ? length.toLongLong() : -1);
}

void UpdatePackageDownload::onReadyRead()
{
    if (!m_reply)
        return;
    // Makes sure responseReceived goes out before the first dataReceived, even if the data is
    // noticed first.
    onMetaData();
    if (!m_responded || !m_file)
        return;
    const QByteArray data = m_reply->readAll();
    // A short write, as on a full disk, ends the download.
    if (m_file->write(data) != data.size()) {
        fail(downloadFailed(m_file->errorString(), m_url));
        return;
    }
    emit dataReceived(data.size());
}

void UpdatePackageDownload::onPackageFinished()
{
    if (!m_reply)
        return;
    // Takes in bytes that are still buffered. This may fail and cancel, which clears m_reply,
    // hence the second test below.
    onReadyRead();
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    const int status = statusOf(reply);
    if (reply->error() != QNetworkReply::NoError || !isSuccess(status)) {
        // With a 2xx status or none, the network error says more; otherwise the status is named,
        // such as "HTTP status 404".
        const QString reason = isSuccess(status) || status == 0 ? reply->errorString()
                                                                : QStringLiteral("HTTP status %1").arg(status);
        fail(downloadFailed(reason, m_url));
        return;
    }
    // The signature check reads the package back from memory: only a package
    // the disk took whole may pass it.
    if (!platform::whole_file::finish(*m_file)) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        fail(downloadFailed(m_file->error() != QFileDevice::NoError ? m_file->errorString()
                                                                    : QString::fromLocal8Bit(std::strerror(error)),
                            m_url));
        return;
    }
    QNetworkRequest request(QUrl(m_url.toString() + QStringLiteral(".sig")));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_settings.timeoutMs);
    m_signatureReply = m_manager->get(request);
    connect(m_signatureReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        // An answer longer than a signature is cut off. abort emits finished, so the handler below
        // still runs and sees an error.
        if (received > PackageSignature::kSignatureLength && m_signatureReply)
            m_signatureReply->abort();
    });
    connect(m_signatureReply, &QNetworkReply::finished, this, &UpdatePackageDownload::onSignatureFinished);
}

void UpdatePackageDownload::onSignatureFinished()
{
    if (!m_signatureReply)
        return;
    QNetworkReply* reply = m_signatureReply;
    m_signatureReply = nullptr;
    reply->deleteLater();
    // One byte more than a signature is read, so an overlong answer shows as too long instead of
    // being trimmed to fit.
    const QByteArray signature = reply->read(PackageSignature::kSignatureLength + 1);
    const auto key = PackageSignature::loadPublicKey(m_settings.publicKeyPath);
    // The file is checked last, after the transfer succeeded and the key loaded; a key that cannot
    // be loaded counts as a failed verification.
    const bool signedByUs = reply->error() == QNetworkReply::NoError && isSuccess(statusOf(reply)) && key
                            && PackageSignature::verifyFile(m_partPath, signature, *key);
    if (!signedByUs) {
        VQ_LOG_WARN(kTag) << "the package failed verification and was deleted";
        fail(QStringLiteral("The update package failed verification and was deleted."));
        return;
    }
    const QString finalPath = moveToFreeName();
    if (finalPath.isEmpty()) {
        fail(downloadFailed(QStringLiteral("the package could not be renamed"), m_url));
        return;
    }
    emit finished(finalPath);
}

QString UpdatePackageDownload::moveToFreeName()
{
    const QDir folder = QFileInfo(m_partPath).dir();
    // QFile::rename never replaces an existing file, so a taken name moves on to the next.
    for (int n = 0; n < kMaxNumberedNames; ++n) {
        const QString candidate = folder.filePath(UpdatePackageName::numberedName(m_name, n));
        // exists follows links and is false for a dangling one, so links are tested separately.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink() && QFile::rename(m_partPath, candidate)) {
            m_file.reset();
            // With the path cleared, a later cancel or the destructor has nothing to remove and
            // the finished package stays.
            m_partPath.clear();
            return candidate;
        }
    }
    discardPart();
    return {};
}

void UpdatePackageDownload::fail(const QString& message)
{
    // Cleaning up first means that receivers of failed find no running reply and no part file.
    cancel();
    emit failed(message);
}

void UpdatePackageDownload::discardPart()
{
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    // The path outlives the file object when needed, so removal does not depend on m_file.
    if (!m_partPath.isEmpty()) {
        QFile::remove(m_partPath);
        m_partPath.clear();
    }
}
