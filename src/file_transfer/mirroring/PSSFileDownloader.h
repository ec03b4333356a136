// One file of a drag-out download: an HTTP GET from the phone's file server,
// fetched again from its first byte when it ends short, at most three times.
#pragma once

#include "IDC/IDCFileInfo.h"
#include "Veloquin/ConnectionInfo.h"
#include "file_transfer/VQFileDownloader.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

class QNetworkReply;

extern const QString PSSFileDownloaderErrorDomain;     // "PSSFileDownloadDomain"
extern const QString PSSFileDownloadGraceStopDomain;  // "PSSFileDownloadDomainGraceStop"
enum PSSFileDownloaderErrorCode : long {
    // The address names no file of the phone's server.
    PSSFileDownloaderErrorRefusedAddress = 1,
    PSSFileDownloaderErrorHttpStatus = 2,
    PSSFileDownloaderErrorStalled = 3,
    PSSFileDownloaderErrorNetwork = 4,
};

// What the children of one set share; tests shorten the wait and move the port.
struct PSSDownloadOptions {
    quint16 phoneHttpPort = 6006;
    int stallTimeoutMs = 30000;
    int maxRepeatedAttempts = 3;
};

class PSSFileDownloader : public VQFileDownloader {
    Q_OBJECT
public:
    PSSFileDownloader(std::shared_ptr<IDCFileInfo> file, QString destinationFilePath, ConnectionInfo::Ptr info,
                      PSSDownloadOptions options = {});
    ~PSSFileDownloader() override;

    // The download replaces this file: it is written beside it under a hidden
    // name and takes its place only once whole, so a failure keeps the old one.
    void setReplacedFile(const QString& path) { m_replacedFile = path; }
    // Where a download that replaces `path` is written until it is whole.
    static QString replacementPathFor(const QString& path);
    int repeatedAttempts() const { return m_attempts; }

    // Whether `url` names a file of the phone's server on this connection
    // (plain http, the phone's host, its file port).
    static bool isPhoneFileUrl(const QUrl& url, const ConnectionInfo& info, quint16 phoneHttpPort);
    // The fetch address of such a url through the file port's endpoint; none without one.
    static std::optional<QUrl> fetchUrlAt(const QUrl& url, const ServiceInfo& endpoint);

protected:
    void exeStart() override;
    void exeStop() override;
    void exeGraceStop() override;

private:
    platform::ErrorPtr finishWhole();
    void refuseAddress(const QUrl& url);
    // The file port has an endpoint: the request starts, or the address is refused.
    void fetchAt(const QUrl& url, const ServiceInfo& endpoint);
    void startRequest();
    void didReceiveResponse();
    void didReceiveData();
    void didFinishLoading();
    void failLater(const platform::ErrorPtr& error);
    void dropReply();

    const std::shared_ptr<IDCFileInfo> m_record;
    const ConnectionInfo::Ptr m_connectionInfo;
    const PSSDownloadOptions m_options;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QNetworkRequest m_missRequest;
    QTimer m_stallTimer;
    QString m_replacedFile;
    int m_attempts = 0;
    // Counts starts, so an endpoint answered for an earlier start is not used.
    std::uint64_t m_startGeneration = 0;
    quint64 m_bytesThisAttempt = 0;
    bool m_completed = false;
};
